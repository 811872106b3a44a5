#pragma once
// Placeholder: the node cache of the index level is written with the index maintenance.

namespace racelog::records {

struct NodeCache {};

}  // namespace racelog::records
