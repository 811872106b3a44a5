#pragma once
// The update mark of a data file (header offset 16) around the writes of a
// record operation. Before its first write the operation sets the mark and
// flushes it; once its own writes are flushed it clears it again, without a
// flush of its own (close_file makes sure it is on disk). A program stopped
// anywhere in between leaves the mark, and the next open answers
// kInconsistent, so the
// set is rebuilt. A file found damaged keeps its mark until it is rebuilt.

#include "records/base/result.h"
#include "records/file/file_control.h"
#include "records/file/file_level_state.h"
#include "records/file/save_note.h"

namespace racelog::records {

// Sets the mark on the data file of host, writes the operation's note
// beside it (save_note.h) and flushes both. Success, or the write's or the
// flush's failure with the system's reason (the mark then counts as set: a
// later close clears it).
Status begin_update(FileLevelState& layer, FileControl& host, const SaveNote& note);

// Clears the mark and the note after the update's writes are flushed;
// nothing when the mark is kept. A failed clear is not reported: close_file tries it again,
// and a mark that stays on disk costs a rebuild and nothing else.
void end_update(FileLevelState& layer, FileControl& host);

// Leaves the file marked for good (until a rebuild): sets the mark if need
// be, writes and flushes it, and keeps close_file from clearing it.
void keep_update_mark(FileLevelState& layer, FileControl& host);

// Marks every open fixed-length data file for good: what a stop on an
// internal fault leaves, so that the next start rebuilds.
void keep_marks_of_open_data_files(FileLevelState& layer);

}  // namespace racelog::records
