#pragma once
// Write-behind inside one record operation. Once the data file's update
// mark is on disk, nothing the operation writes to the index nodes or to
// the headers needs to reach the disk before its flush: a stop in between
// leaves the mark, and the set is rebuilt. So while writes are held,
// write_node and write_headers only mark what changed, and the operation
// writes each changed node and each changed header block once, just before
// its flush. Data records are still written at once.
//
// A held node stays in its cache buffer, marked changed; a buffer taken for
// another node, or released by a park, is written first. The undo of an
// index change (index_undo.h) writes its noted images at once, as before:
// they are what the nodes held when the change began.

#include "records/base/result.h"
#include "records/index/index_level_state.h"

namespace racelog::records {

// From here on node and header writes are held (the update mark must be
// on disk already).
void begin_write_behind(IndexLevelState& layer);

// Writes every held node, in file order, then every held header block.
// Success, or the first failure with the number of the file that failed;
// what was not written stays held, so that an undo may change it and the
// writes be tried again.
Status write_held(IndexLevelState& layer);

// Writes are no longer held. A node or header block still held could not
// be written even after the undo: it is given up, as a write-through that
// failed is (the node forgotten, the header left to the close of a marked
// file), and the operation's set keeps its update mark.
void end_write_behind(IndexLevelState& layer);

}  // namespace racelog::records
