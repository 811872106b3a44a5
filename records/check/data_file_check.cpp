/*
 * Checks a fixed-length data file in two steps that share one stored layout: the header is tested
 * against the file set's definition, then the record slots are read once from first to last. The
 * header step must run first, since the slot walk does nothing until the layout is marked as
 * walked. While walking, active records go to the caller's sink and the links of deleted slots are
 * gathered, in memory up to a limit. The free-record chain is followed last, because it needs the
 * walk's count of marked slots and its gathered links.
 */
#include "records/check/data_file_check.h"

#include <algorithm>

#include "records/base/endian.h"

namespace racelog::records {

namespace {

// Bytes read at once.
constexpr size_t kPieceBytes = size_t{256} << 10;

}  // namespace

const DataLayout& DataFileCheck::check_header(const FileSetDef& def) {
  Problems& p = header_problems;
  const PositionedFile& f = file_;
  // A reference into the stored layout, so the decoded fields stay for the walk's entry count and
  // chain checks.
  FileHeader& h = layout_.header;
  uint8_t header[kHeaderSize];
  if (f.size() < kHeaderSize || !f.read(0, header, kHeaderSize)) {
    p.add(where_, "is ", f.size(), " bytes long, shorter than its ", kHeaderSize, "-byte header");
    return layout_;
  }
  h.decode(header);
  if (h.version != kFormatVersion) p.add(where_, "format version is ", h.version, ", not ", kFormatVersion);
  if (h.file_type != kFixedDataFile) {
    p.add(where_, "file type is ", h.file_type, ", not ", kFixedDataFile, " (fixed-length data file)");
    // Returning here leaves walked false, so no slot is read by a layout that may not apply.
    // Problems that only add a line let the check go on.
    return layout_;
  }
  if (h.update_mark == kMarkCompacted) {
    p.add(where_, "update mark is \"c\": the file was compacted and its indexes must be rebuilt");
  } else if (h.update_mark != 0) {
    p.add(where_, "update mark is set (0x", hex(&h.update_mark, 1),
          "): an unfinished rebuild or other damage");
  }
  if (h.node_size != 0) p.add(where_, "node size is ", h.node_size, "; a data file has 0");
  if (h.additional_indexes != 0 || h.member_number != 0) {
    p.add(where_, "claims additional indexes (", h.additional_indexes, ") or a member number (",
          h.member_number, ")");
  }
  if (h.record_length != def.record_length) {
    p.add(where_, "record length is ", h.record_length, "; the file set defines ", def.record_length);
  }
  // A deleted slot needs five bytes, the mark and a four-byte link. Stopping here also keeps a
  // zero or negative length out of the divisions below.
  if (h.record_length < 5) {
    p.add(where_, "record length ", h.record_length, " is below 5");
    return layout_;
  }
  const int reclen = h.record_length;
  const int32_t first = first_record_position(h.record_length);
  if (h.physical_end < h.logical_end) {
    p.add(where_, "physical end ", h.physical_end, " is below the logical end ", h.logical_end);
  }
  // A logical end of first - 1 is accepted: it is a file without slots, whose span is 0.
  if (h.logical_end < first - 1) {
    p.add(where_, "logical end ", h.logical_end, " lies before the first record slot at ", first);
    return layout_;
  }
  // The logical end is the last byte's position, hence the + 1, done in 64 bits so that the
  // largest int32 cannot overflow. With first 100, length 10 and logical end 129, the span is 30
  // and there are 3 slots.
  const int64_t span = int64_t{h.logical_end} + 1 - first;
  if (span % reclen != 0) p.add(where_, "logical end ", h.logical_end, " is not the end of a record slot");
  int64_t slots = span / reclen;
  if (int64_t{h.logical_end} + 1 > f.size()) {
    p.add(where_, "is ", f.size(), " bytes long, shorter than its logical end ", h.logical_end, " + 1");
    // Rounds up, so that a slot that only starts in the file still counts: with first 100, length
    // 10 and size 115, (15 + 9) / 10 gives 2 slots. A file that ends before first could give a
    // negative count, which the next line raises to 0.
    slots = std::min<int64_t>(slots, (f.size() - first + reclen - 1) / reclen);
    slots = std::max<int64_t>(slots, 0);
  }
  layout_.walked = true;
  layout_.first = first;
  layout_.record_length = reclen;
  layout_.slots = slots;
  return layout_;
}

void DataFileCheck::walk_slots(const RecordSink& on_record) {
  if (!layout_.walked) return;
  const int64_t reclen = layout_.record_length;
  const int64_t size = file_.size();
  // Pieces hold whole slots, so no record straddles two reads. At least one slot is taken, which
  // covers a record longer than a piece and keeps the loop's step above 0.
  const int64_t per_piece =
      std::max<int64_t>(1, std::min<int64_t>(layout_.slots, static_cast<int64_t>(kPieceBytes) / reclen));
  std::vector<uint8_t> piece(static_cast<size_t>(per_piece * reclen));
  int64_t active = 0;
  int64_t marked = 0;
  for (int64_t k0 = 0; k0 < layout_.slots; k0 += per_piece) {
    const int64_t count = std::min(per_piece, layout_.slots - k0);
    const int64_t start = layout_.first + k0 * reclen;
    const int64_t got = file_.read_through(start, piece.data(), static_cast<size_t>(count * reclen));
    for (int64_t k = 0; k < count; ++k) {
      const int64_t pos = start + k * reclen;
      const int64_t at = k * reclen;
      // A slot whose start lies in the file but that could not be read
      // reads as zeros, as a short file's slot does.
      const uint8_t flag = at < got ? piece[static_cast<size_t>(at)] : 0;
      if (flag == kDeleteMark) {
        ++marked;
        if (!links_read_) {
          // Once the limit is reached the links held so far are dropped too, and link_at goes to
          // the file for all of them. The swap gives the memory back, which clear would not.
          if (links_.size() == most_links_) {
            links_read_ = true;
            std::vector<std::pair<int32_t, int32_t>>().swap(links_);
          } else {
            const bool whole = pos + 5 <= size && at + 5 <= got;
            if (!whole) cut_short_ = static_cast<int32_t>(pos);
            links_.emplace_back(static_cast<int32_t>(pos), whole ? get_i32(piece.data() + at + 1) : 0);
          }
        }
      } else if (pos + reclen > size) {
        slot_problems.add(where_, "the active record at ", pos, " is cut short by the end of the file");
      } else {
        ++active;
        // The file is long enough but the read fell short: the unread tail is zeroed so that the
        // sink does not see bytes left from the piece before.
        if (at + reclen > got) std::fill(piece.begin() + at, piece.begin() + at + reclen, 0);
        on_record(static_cast<int32_t>(pos), piece.data() + at);
      }
    }
  }
  if (layout_.header.entry_count != active) {
    slot_problems.add(where_, "entry count is ", layout_.header.entry_count, " but ", active,
                      " records are active");
  }
  check_free_chain(marked);
}

DataFileCheck::Link DataFileCheck::link_at(int32_t position) const {
  Link link;
  if (!links_read_) {
    // The walk adds links in ascending position, so the list is already sorted. INT32_MIN as the
    // second member makes the search land on the entry of this position whatever its link. A
    // position not found was not marked.
    const auto it = std::lower_bound(links_.begin(), links_.end(), std::make_pair(position, INT32_MIN));
    if (it == links_.end() || it->first != position) return link;
    link.marked = true;
    link.whole = position != cut_short_;
    link.next = it->second;
    return link;
  }
  uint8_t bytes[5] = {};
  link.marked = file_[position] == kDeleteMark;
  link.whole = link.marked && file_.read(position, bytes, 5);
  link.next = link.whole ? get_i32(bytes + 1) : 0;
  return link;
}

// Free-record chain: every link a slot start up to the logical end, with
// the delete mark, each slot at most once; a whole chain holds every marked
// slot. A chain that passes through more links than there are marked slots
// has looped: then the first link that comes back to a slot already on it
// is found again by the two-speed walk, so nothing per slot is kept.
void DataFileCheck::check_free_chain(int64_t marked) {
  Problems& p = chain_problems;
  const FileHeader& h = layout_.header;
  const int32_t first = layout_.first;
  const int reclen = layout_.record_length;
  const auto next_of = [&](int32_t pos) { return link_at(pos).next; };
  int64_t chain = 0;
  bool chain_whole = true;
  // The position moves on only through the continue at the end; every other branch reports one
  // problem and stops. The range and slot-start tests come first, so link_at is asked only about
  // real slot starts.
  for (int32_t pos = h.free_chain_head; pos != 0;) {
    const auto link = [&](int64_t number, int32_t at) {
      return "free-record chain: link " + std::to_string(number) + " (" + std::to_string(at) + ")";
    };
    if (pos < first || pos > h.logical_end) {
      p.add(where_, link(chain + 1, pos), " lies outside the record slots ", first, "..", h.logical_end);
    } else if ((pos - first) % reclen != 0) {
      p.add(where_, link(chain + 1, pos), " is not the start of a record slot");
    } else if ((pos - first) / reclen >= layout_.slots) {
      p.add(where_, link(chain + 1, pos), " lies past the last record slot in the file");
    } else if (const Link l = link_at(pos); !l.marked) {
      // With as many links passed as there are marked slots, one more marked slot must be a
      // repeat.
      p.add(where_, link(chain + 1, pos), " names a slot without the delete mark");
    } else if (chain == marked) {
      // Every marked slot is on the chain already: this one comes again.
      // The first link that came back is link mu + lambda + 1, where mu
      // links lead into the loop and lambda go round it.
      const int32_t head = h.free_chain_head;
      // Example: slots A, B, C with links A to B, B to C, C to B. Slow starts at B and fast at C,
      // and after one round both stand at C.
      int32_t slow = next_of(head), fast = next_of(next_of(head));
      while (slow != fast) {
        slow = next_of(slow);
        fast = next_of(next_of(fast));
      }
      // From the meeting point and from the head, equal steps lead to the loop's entry. In the
      // example A and C both step to B, so mu is 1; going round from B gives lambda 2, and link 4
      // is the one reported, B again.
      int64_t mu = 0;
      for (slow = head; slow != fast; ++mu) {
        slow = next_of(slow);
        fast = next_of(fast);
      }
      int64_t lambda = 1;
      for (fast = next_of(slow); slow != fast; ++lambda) fast = next_of(fast);
      p.add(where_, link(mu + lambda + 1, slow), " loops back to a slot already on the chain");
    } else if (!l.whole) {
      p.add(where_, link(chain + 1, pos), " is cut short by the end of the file");
    } else {
      ++chain;
      pos = l.next;
      continue;
    }
    chain_whole = false;
    break;
  }
  // Reached with a whole chain only, so a break already reported is not reported twice. The count
  // on the chain cannot exceed the marked slots here, so a difference means deleted slots that no
  // link leads to.
  if (chain_whole && chain != marked) {
    p.add(where_, marked, " slots carry the delete mark but ", chain, " are on the free-record chain");
  }
}

}  // namespace racelog::records
