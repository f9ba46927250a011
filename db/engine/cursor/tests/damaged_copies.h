// Damaged copies of a sound table for the tests of damaged indexes: an independent script (tests/tools/tablefiles.py,
// struct only) copies a table's files and edits one page of the copy's primary index (position 0, automatic or
// defined). The table must hold a primary tree of root -> two upper pages -> four leaves of two keys each.
#pragma once

#include <string_view>

namespace orvelle::db::engine_testing {

// The damages kDamageScript knows.
inline constexpr const char* kIndexDamages[] = {"child pointing at the root", "leaf sibling loop",
                                                "child equal to NextEndingPage", "child beyond the end",
                                                "upper page where a leaf belongs"};

// Copies orders.* to damaged.* in the folder and edits the copy's primary index: argv = tools folder, table
// folder, damage. The tree is root -> two upper pages -> four leaves of two keys each.
inline constexpr std::string_view kDamageScript = R"(import glob, os, shutil, struct, sys
sys.path.insert(0, sys.argv[1])
import tablefiles
folder, damage = sys.argv[2], sys.argv[3]
for path in glob.glob(os.path.join(folder, "orders.*")):
    shutil.copyfile(path, os.path.join(folder, "damaged" + os.path.splitext(path)[1]))
index_path = os.path.join(folder, "damaged.idx")
index = tablefiles.read_index_file(index_path)
page_size = tablefiles.read_data_file(os.path.join(folder, "damaged.dat"))["header"]["IndexPageSize"]
definition = index["indexes"][0]
key_size = definition["KeySize"]
upper_entry = key_size + (4 if definition["NoKeyStatistics"] else 8)
root = index["header"]["RootPages"][0]
end = index["header"]["NextEndingPage"]
data = bytearray(index["bytes"])

def start(number):
    return tablefiles.INDEX_AREA_SIZE + (number - 1) * page_size

def child_offset(number, entry):
    return start(number) + tablefiles.PAGE_HEADER_SIZE + (entry - 1) * upper_entry + key_size

def child(number, entry):
    return struct.unpack_from("<i", data, child_offset(number, entry))[0]

header, _ = tablefiles.read_page(index, page_size, root)
assert header["PageType"] == 0 and header["NumberOfKeys"] == 2, header
upper = child(root, 1)
first_leaf, second_leaf = child(upper, 1), child(upper, 2)
if damage == "child pointing at the root":
    struct.pack_into("<i", data, child_offset(upper, 1), root)
elif damage == "leaf sibling loop":
    struct.pack_into("<i", data, start(first_leaf) + 3, second_leaf)  # Left link.
    struct.pack_into("<i", data, start(second_leaf) + 7, first_leaf)  # Right link.
elif damage == "child equal to NextEndingPage":
    struct.pack_into("<i", data, child_offset(upper, 1), end)
elif damage == "child beyond the end":
    struct.pack_into("<i", data, child_offset(upper, 1), end + 1000)
elif damage == "upper page where a leaf belongs":
    struct.pack_into("<B", data, start(first_leaf), 1)
else:
    raise SystemExit("unknown damage " + damage)
with open(index_path, "wb") as f:
    f.write(data)
print("ok")
)";

}  // namespace orvelle::db::engine_testing
