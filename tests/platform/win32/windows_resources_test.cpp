// Checks every field of the executable's Windows resources, read back from the compiled .res file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Parses the compiled .res file with small readers of its own and compares what it finds with
// values written out here. resources() loads the records once, and find_one() and find_all()
// select from them by type. The version block and the manifest are each parsed once into a tree,
// while the icon group is followed to its RT_ICON records and on to the images of the icon file.
// Malformed input makes the readers throw, which GoogleTest reports as a failure of the running
// test; a function-local static whose setup threw is tried again on the next call.
constexpr std::uint16_t rt_icon = 3;
constexpr std::uint16_t rt_group_icon = 14;
constexpr std::uint16_t rt_version = 16;
constexpr std::uint16_t rt_manifest = 24;
constexpr std::uint16_t lang_en_us = 1033;

bytes read_file(const char* path) {
  // Binary mode matters on Windows, where text mode would turn CR LF into LF and take 0x1A as the
  // end of the file; the PNG signature contains both.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Low byte first: 34 12 reads as 0x1234. at() throws std::out_of_range past the end, so the
// readers built on this need no bounds check of their own for single fields.
std::uint16_t le16(const bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
std::uint32_t le32(const bytes& b, std::size_t at) {
  return le16(b, at) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}
// PNG stores its numbers high byte first: 00 00 01 00 is 256. The top byte is cast before the
// shift because a promoted int could not hold a value of 0x80 or more shifted by 24.
std::uint32_t be32(const bytes& b, std::size_t at) {
  return (static_cast<std::uint32_t>(b.at(at)) << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) |
         b.at(at + 3);
}
// Rounds up to a multiple of 4 by adding 3 and clearing the low two bits: 5 gives 8, and 8 stays
// 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Takes one UTF-16 unit, hence at most three bytes: 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads a NUL-terminated UTF-16LE string at `at`; returns it and the offset past the NUL.
std::pair<std::string, std::size_t> read_sz(const bytes& b, std::size_t at) {
  std::string s;
  // Only a NUL ends the loop normally; without one, le16 throws at the end of the buffer.
  for (;; at += 2) {
    const std::uint16_t c = le16(b, at);
    // For "AB" at offset 10 the NUL is at 14 and the returned offset is 16. An empty string still
    // takes its two bytes.
    if (c == 0) return {s, at + 2};
    append_utf8(s, c);
  }
}

// A resource type or name: a 16-bit ordinal, or a string.
struct res_id {
  // Empty when the id is a string, which is then in `text`.
  std::optional<std::uint16_t> ordinal;
  std::string text;
};

// Moves `at` past the id, so that calls in a row read type and then name.
res_id read_res_id(const bytes& b, std::size_t& at) {
  // 0xFFFF announces an ordinal in the next unit: FF FF 10 00 gives 16 and takes four bytes.
  if (le16(b, at) == 0xFFFF) {
    res_id id{le16(b, at + 2), {}};
    at += 4;
    return id;
  }
  auto [text, next] = read_sz(b, at);
  at = next;
  return {std::nullopt, text};
}

struct resource {
  res_id type, name;
  std::uint16_t language = 0;
  bytes data;
};

// A .res file is a sequence of header+data records, each 4-byte aligned; the first is empty.
std::vector<resource> read_res(const bytes& file) {
  std::vector<resource> out;
  std::size_t at = 0;
  bool first = true;
  // Both size fields must fit before they are read.
  while (at + 8 <= file.size()) {
    const std::uint32_t data_size = le32(file, at);
    // Counted from the start of the record, the two size fields included.
    const std::uint32_t header_size = le32(file, at + 8 - 4);
    std::size_t field = at + 8;
    resource r;
    r.type = read_res_id(file, field);
    r.name = read_res_id(file, field);
    // String ids can end off a 4-byte boundary. Aligning the file offset works because each record
    // itself starts on one.
    field = align4(field);
    field += 4;  // data version
    field += 2;  // memory flags
    r.language = le16(file, field);
    // Taken from the header size and not from `field`, so the header fields after the language
    // need no parsing.
    const std::size_t data_at = at + header_size;
    // Must come before the copy, since iterators past the end of the vector are undefined.
    if (data_at + data_size > file.size()) throw std::runtime_error("resource past end of file");
    r.data.assign(file.begin() + data_at, file.begin() + data_at + data_size);
    if (first) {
      // The leading record marks the file as 32-bit .res: type 0, name 0, no data.
      if (data_size != 0 || r.type.ordinal != 0 || r.name.ordinal != 0) {
        throw std::runtime_error("missing the empty leading .res record");
      }
      first = false;
    } else {
      out.push_back(std::move(r));
    }
    // The next record starts after padding: data ending at 37 puts it at 40.
    at = align4(data_at + data_size);
  }
  return out;
}

const std::vector<resource>& resources() {
  // Never changed after loading, so the pointers and references handed out by find_all() and
  // find_one() stay valid for the whole run.
  static const std::vector<resource> all = read_res(read_file(MIREL_WINDOWS_RES_PATH));
  return all;
}

std::vector<const resource*> find_all(std::uint16_t type) {
  std::vector<const resource*> found;
  for (const auto& r : resources()) {
    // Comparing an optional with a number is false when it is empty, so a type given by name never
    // matches.
    if (r.type.ordinal == type) found.push_back(&r);
  }
  return found;
}

const resource& find_one(std::uint16_t type) {
  const auto found = find_all(type);
  // Throws on none as well as on several, so a test never picks one of two duplicates silently.
  if (found.size() != 1) {
    throw std::runtime_error("expected exactly one resource of type " + std::to_string(type) +
                             ", found " + std::to_string(found.size()));
  }
  return *found.front();
}

// ------------------------------------------------------------------ inventory

TEST(windows_resources, hold_only_the_version_block_manifest_and_icons_all_in_english_us) {
  std::size_t icons = 0;
  // A multiset keeps duplicates, so a second manifest with the same name would still break the
  // comparison.
  std::multiset<std::pair<int, int>> others;  // (type, name) of every non-icon resource
  for (const auto& r : resources()) {
    SCOPED_TRACE("type " + std::to_string(r.type.ordinal.value_or(0)) + " name " +
                 (r.name.ordinal ? std::to_string(*r.name.ordinal) : r.name.text));
    // ASSERT, because the ordinals are dereferenced below. The trace above runs before this check
    // and therefore copes with an empty one.
    ASSERT_TRUE(r.type.ordinal.has_value()) << "type given by name: " << r.type.text;
    ASSERT_TRUE(r.name.ordinal.has_value()) << "resource named by string: " << r.name.text;
    EXPECT_EQ(r.language, lang_en_us);
    if (*r.type.ordinal == rt_icon) {
      // Only counted here; the icon ids are checked through the group directory further down.
      ++icons;
    } else {
      others.insert({*r.type.ordinal, *r.name.ordinal});
    }
  }
  const std::multiset<std::pair<int, int>> expected = {
      {rt_version, 1}, {rt_manifest, 1}, {rt_group_icon, 32512}};
  EXPECT_EQ(others, expected);
  EXPECT_EQ(icons, 6u);
}

// ------------------------------------------------------------------ version block

// One node of the VS_VERSIONINFO tree: key, raw value bytes, value type (0 binary, 1 text).
struct version_node {
  std::string key;
  std::uint16_t type = 0;
  std::uint16_t value_length = 0;
  bytes value;
  std::vector<version_node> children;
};

version_node read_version_node(const bytes& b, std::size_t at) {
  version_node n;
  // Covers the whole node: three 16-bit fields, key, value and children.
  const std::uint16_t length = le16(b, at);
  n.value_length = le16(b, at + 2);
  n.type = le16(b, at + 4);
  // The three leading fields alone take 6 bytes. The upper bound keeps the iterators used below
  // inside the buffer.
  if (length < 6 || at + length > b.size()) throw std::runtime_error("bad version node length");
  auto [key, after_key] = read_sz(b, at + 6);
  n.key = key;
  std::size_t value_at = align4(after_key);
  // Text values count UTF-16 units, binary values count bytes.
  const std::size_t value_bytes = n.type == 1 ? 2u * n.value_length : n.value_length;
  if (value_at + value_bytes > at + length) throw std::runtime_error("value past its node");
  n.value.assign(b.begin() + value_at, b.begin() + value_at + value_bytes);
  // What is left of the node is its children. Padding may carry the start to the end of the node
  // or beyond, and then there are none.
  for (std::size_t child = align4(value_at + value_bytes); child < at + length;) {
    const std::uint16_t child_length = le16(b, child);
    // The recursive call would refuse a zero length too; this gives the clearer message.
    if (child_length == 0) throw std::runtime_error("empty version child");
    n.children.push_back(read_version_node(b, child));
    // Children are padded between each other: one at 40 with length 30 ends at 70, and the next
    // starts at 72.
    child = align4(child + child_length);
  }
  return n;
}

std::string text_value(const version_node& n) {
  std::string s;
  // NUL units are appended as well and come off again at the end; left in, they would make
  // comparisons with plain literals fail.
  for (std::size_t i = 0; i + 1 < n.value.size(); i += 2) append_utf8(s, le16(n.value, i));
  // The terminating NUL is part of the stored value.
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Keeps the stored order, so one comparison checks the number, names and order of the children.
std::vector<std::string> child_keys(const version_node& n) {
  std::vector<std::string> keys;
  for (const auto& c : n.children) keys.push_back(c.key);
  return keys;
}

const version_node& version_root() {
  static const version_node root = read_version_node(find_one(rt_version).data, 0);
  return root;
}

struct fixed_field_case {
  std::string_view name;
  std::size_t offset;  // into VS_FIXEDFILEINFO
  std::uint32_t expected;
};
// Each version word packs two 16-bit numbers: 1.6 is 0x00010006 and 4.0 is 0x00040000, together
// 1.6.4.0.
constexpr fixed_field_case fixed_field_cases[] = {
    {"signature", 0, 0xFEEF04BD},
    {"structure version 1.0", 4, 0x00010000},
    {"file version 1.6 (high word pair)", 8, 0x00010006},
    {"file version 4.0 (low word pair)", 12, 0x00040000},
    {"product version 1.6 (high word pair)", 16, 0x00010006},
    {"product version 4.0 (low word pair)", 20, 0x00040000},
    {"flags mask", 24, 0x3F},
    {"flags", 28, 0},
    {"operating system: NT, 32-bit Windows", 32, 0x40004},
    {"file type: application", 36, 1},
    {"file subtype", 40, 0},
    {"file date (high)", 44, 0},
    {"file date (low)", 48, 0},
};

TEST(windows_version_block, fixed_part_holds_each_value) {
  const auto& root = version_root();
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  EXPECT_EQ(root.type, 0);
  // ASSERT keeps the reads below in range: the last field starts at 48 and ends at 52.
  ASSERT_EQ(root.value.size(), 52u) << "VS_FIXEDFILEINFO is 52 bytes";
  for (const auto& c : fixed_field_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(le32(root.value, c.offset), c.expected);
  }
}

TEST(windows_version_block, has_one_string_table_with_exactly_five_strings) {
  const auto& root = version_root();
  // Has to stop the test on a mismatch, because the children are indexed right after it.
  ASSERT_EQ(child_keys(root), (std::vector<std::string>{"StringFileInfo", "VarFileInfo"}));
  const auto& string_info = root.children[0];
  // The key is language and code page in hex: 0000 and 04b0, which is 1200, the same pair as in
  // the Translation value.
  ASSERT_EQ(child_keys(string_info), std::vector<std::string>{"000004b0"});

  std::map<std::string, std::string> strings;
  for (const auto& s : string_info.children[0].children) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(s.type, 1) << "string values are text";
    EXPECT_TRUE(s.children.empty());
    // emplace() leaves the first value in place and returns false for a repeated key, which the
    // map alone would hide.
    EXPECT_TRUE(strings.emplace(s.key, text_value(s)).second) << "key given twice";
  }
  // Exactly these keys: no LegalCopyright, OriginalFilename or InternalName.
  const std::map<std::string, std::string> expected = {
      {"CompanyName", "quorvane"}, {"FileDescription", "mirel"}, {"FileVersion", "1.6.4"},
      {"ProductName", "mirel"},    {"ProductVersion", "1.6.4"},
  };
  EXPECT_EQ(strings, expected);
}

TEST(windows_version_block, translation_is_language_neutral_utf16) {
  // at() because this test does not check the number of children itself; a missing one throws.
  const auto& var_info = version_root().children.at(1);
  ASSERT_EQ(child_keys(var_info), std::vector<std::string>{"Translation"});
  const auto& translation = var_info.children[0];
  EXPECT_EQ(translation.type, 0);
  ASSERT_EQ(translation.value.size(), 4u) << "one language/code page pair";
  EXPECT_EQ(le16(translation.value, 0), 0x0000) << "language";
  EXPECT_EQ(le16(translation.value, 2), 0x04B0) << "code page 1200";
}

// ------------------------------------------------------------------ manifest

// Just enough XML for a manifest: elements, attributes, comments and the declaration.
struct xml_element {
  std::string name;  // local name, prefix dropped
  // Unlike element names, these keep their prefix, and a repeated attribute overwrites the earlier
  // value.
  std::map<std::string, std::string> attributes;
  std::vector<xml_element> children;
  std::string text;  // non-whitespace character data directly inside
};

// A recursive-descent reader with one cursor, m_at. Each parsing step starts at the cursor and
// leaves it just past what it consumed, and a failure throws with the current offset. The reader
// only views the text, which must outlive it; the elements it returns own copies.
class xml_reader {
 public:
  explicit xml_reader(std::string_view text) : m_text(text) {}

  xml_element document() {
    skip_misc();
    xml_element root = element();
    skip_misc();
    if (m_at != m_text.size()) fail("content after the root element");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("manifest XML: " + why + " at offset " + std::to_string(m_at));
  }
  // substr() shortens at the end of the text, so a near-end test is just false.
  bool starts(std::string_view s) const { return m_text.substr(m_at, s.size()) == s; }
  void skip_space() {
    while (m_at < m_text.size() && std::string_view(" \t\r\n").find(m_text[m_at]) != m_text.npos) {
      ++m_at;
    }
  }
  void skip_past(std::string_view end) {
    const auto found = m_text.find(end, m_at);
    if (found == m_text.npos) fail("unterminated construct");
    m_at = found + end.size();
  }
  // Declaration, comments and whitespace around the root.
  void skip_misc() {
    // Loops because declaration, comments and whitespace can follow one another in varying order.
    for (;;) {
      skip_space();
      if (starts("<?")) {
        skip_past("?>");
      } else if (starts("<!--")) {
        skip_past("-->");
      } else {
        return;
      }
    }
  }
  std::string name() {
    const std::size_t start = m_at;
    // A colon does not end a name, so a prefix stays part of it.
    while (m_at < m_text.size() &&
           std::string_view(" \t\r\n/>=").find(m_text[m_at]) == m_text.npos) {
      ++m_at;
    }
    if (m_at == start) fail("expected a name");
    return std::string(m_text.substr(start, m_at - start));
  }
  // "a:application" becomes "application", so a search by element name is not misled by a prefix.
  static std::string local(const std::string& qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string::npos ? qualified : qualified.substr(colon + 1);
  }
  xml_element element() {
    if (!starts("<")) fail("expected an element");
    ++m_at;
    xml_element e;
    // The full name is kept as well, because the end tag must repeat it with its prefix.
    const std::string qualified = name();
    e.name = local(qualified);
    for (;;) {
      skip_space();
      if (starts("/>")) {
        m_at += 2;
        return e;
      }
      if (starts(">")) {
        ++m_at;
        break;
      }
      const std::string attribute = name();
      skip_space();
      if (!starts("=")) fail("attribute without value");
      ++m_at;
      skip_space();
      // At the end of the text this is NUL, which the next check rejects as an unquoted value.
      const char quote = m_at < m_text.size() ? m_text[m_at] : '\0';
      if (quote != '"' && quote != '\'') fail("unquoted attribute");
      const auto end = m_text.find(quote, m_at + 1);
      if (end == m_text.npos) fail("unterminated attribute");
      // Stored as written; entities are not decoded.
      e.attributes[attribute] = std::string(m_text.substr(m_at + 1, end - m_at - 1));
      m_at = end + 1;
    }
    for (;;) {
      if (m_at >= m_text.size()) fail("unterminated element " + qualified);
      // "</" and "<!--" must be tested before the bare "<", which would match both and start a
      // child element.
      if (starts("</")) {
        m_at += 2;
        if (name() != qualified) fail("mismatched end tag for " + qualified);
        skip_space();
        if (!starts(">")) fail("bad end tag");
        ++m_at;
        return e;
      }
      if (starts("<!--")) {
        skip_past("-->");
      } else if (starts("<")) {
        e.children.push_back(element());
      } else {
        const char c = m_text[m_at++];
        if (std::string_view(" \t\r\n").find(c) == std::string_view::npos) e.text += c;
      }
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

// Lists an element before its children, the root included.
void collect_names(const xml_element& e, std::vector<std::string>& names) {
  names.push_back(e.name);
  for (const auto& c : e.children) collect_names(c, names);
}

const xml_element& manifest_root() {
  static const xml_element root = [] {
    const bytes& data = find_one(rt_manifest).data;
    // The view points into the record held by resources(), and the tree copies what it keeps.
    return xml_reader(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))
        .document();
  }();
  return root;
}

TEST(windows_manifest, depends_on_common_controls_6_and_nothing_else) {
  const auto& assembly = manifest_root();
  EXPECT_EQ(assembly.name, "assembly");
  EXPECT_EQ(assembly.attributes.at("xmlns"), "urn:schemas-microsoft-com:asm.v1");
  EXPECT_EQ(assembly.attributes.at("manifestVersion"), "1.0");
  // These size checks are ASSERTs because each one guards the [0] that follows.
  ASSERT_EQ(assembly.children.size(), 1u);
  const auto& dependency = assembly.children[0];
  EXPECT_EQ(dependency.name, "dependency");
  ASSERT_EQ(dependency.children.size(), 1u);
  const auto& dependent = dependency.children[0];
  EXPECT_EQ(dependent.name, "dependentAssembly");
  ASSERT_EQ(dependent.children.size(), 1u);
  const auto& identity = dependent.children[0];
  EXPECT_EQ(identity.name, "assemblyIdentity");
  EXPECT_TRUE(identity.children.empty());
  const std::map<std::string, std::string> expected = {
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
      {"language", "*"},
  };
  // The whole map is compared, so an extra attribute fails too.
  EXPECT_EQ(identity.attributes, expected);
}

TEST(windows_manifest, declares_no_execution_level_dpi_awareness_or_compatibility) {
  std::vector<std::string> names;
  collect_names(manifest_root(), names);
  constexpr std::string_view absent[] = {
      "trustInfo",    "security",     "requestedPrivileges", "requestedExecutionLevel",
      "dpiAware",     "dpiAwareness", "windowsSettings",     "application",
      "compatibility"};
  for (const auto name : absent) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0);
  }
  const bytes& raw = find_one(rt_manifest).data;
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  // Catch the settings even if spelled in a form the small reader above would not see.
  for (const auto word : {"trustInfo", "requestedExecutionLevel", "dpiAware", "compatibility"}) {
    SCOPED_TRACE(word);
    // A plain substring search: "dpiAware" also catches "dpiAwareness", and a mention inside a
    // comment counts as well.
    EXPECT_EQ(text.find(word), std::string_view::npos);
  }
}

// ------------------------------------------------------------------ icon group

struct icon_case {
  std::string_view name;
  int size;
};
// The order is part of the check: position i here is entry i of the group directory and image i of
// the icon file.
constexpr icon_case icon_cases[] = {
    {"first: 32, also the window icon", 32},
    {"second: 16", 16},
    {"third: 24", 24},
    {"fourth: 48", 48},
    {"fifth: 64", 64},
    {"sixth: 256", 256},
};

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The icon file's images, in directory order, to compare the embedded payloads with.
std::vector<bytes> icon_file_images() {
  const bytes file = read_file(MIREL_ICON_ICO_PATH);
  std::vector<bytes> images;
  // The count is at offset 4, and 16-byte entries follow the 6-byte header. For i = 1 the entry
  // starts at 22, with the length at 30 and the offset at 34.
  for (std::size_t i = 0; i < le16(file, 4); ++i) {
    const std::uint32_t length = le32(file, 6 + 16 * i + 8);
    const std::uint32_t offset = le32(file, 6 + 16 * i + 12);
    images.emplace_back(file.begin() + offset, file.begin() + offset + length);
  }
  return images;
}

TEST(windows_icon_group, lists_six_png_images_in_order_from_the_icon_file) {
  const resource& group = find_one(rt_group_icon);
  EXPECT_EQ(group.name.ordinal, 32512);
  const bytes& dir = group.data;
  EXPECT_EQ(le16(dir, 0), 0) << "reserved";
  EXPECT_EQ(le16(dir, 2), 1) << "type: icon";
  ASSERT_EQ(le16(dir, 4), std::size(icon_cases));
  // Entries here are 14 bytes, not 16 as in the icon file, because they end in a 16-bit resource
  // id instead of a 32-bit offset: 6 + 14 * 6 = 90 bytes.
  ASSERT_EQ(dir.size(), 6 + 14 * std::size(icon_cases));

  std::map<int, const resource*> icons_by_id;
  for (const resource* r : find_all(rt_icon)) icons_by_id[*r->name.ordinal] = r;
  const std::vector<bytes> file_images = icon_file_images();
  ASSERT_EQ(file_images.size(), std::size(icon_cases));

  for (std::size_t i = 0; i < std::size(icon_cases); ++i) {
    const auto& c = icon_cases[i];
    SCOPED_TRACE(c.name);
    const std::size_t at = 6 + 14 * i;
    // A byte cannot hold 256, so the format writes 0 for it.
    EXPECT_EQ(dir[at], c.size == 256 ? 0 : c.size) << "width byte";
    EXPECT_EQ(dir[at + 1], c.size == 256 ? 0 : c.size) << "height byte";
    EXPECT_EQ(dir[at + 2], 0) << "colour count";
    EXPECT_EQ(le16(dir, at + 4), 1) << "planes";
    EXPECT_EQ(le16(dir, at + 6), 32) << "bits per pixel";
    const std::uint32_t bytes_in_resource = le32(dir, at + 8);
    const std::uint16_t id = le16(dir, at + 12);

    const auto icon = icons_by_id.find(id);
    // Must stop the test, since the iterator is dereferenced next.
    ASSERT_NE(icon, icons_by_id.end()) << "no RT_ICON with id " << id;
    const bytes& png = icon->second->data;
    EXPECT_EQ(png.size(), bytes_in_resource);
    // 8 bytes of signature plus the 25 of the IHDR chunk (length 4, type 4, data 13, checksum 4),
    // so the fixed offsets below are in range.
    ASSERT_GE(png.size(), 33u);
    ASSERT_TRUE(std::equal(png_signature.begin(), png_signature.end(), png.begin()))
        << "icon image is not stored as PNG";
    // The chunk type follows the signature and the chunk length, 8 + 4 = 12; its data starts at 16
    // with width and height.
    ASSERT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(png, 16), static_cast<std::uint32_t>(c.size)) << "PNG width";
    EXPECT_EQ(be32(png, 20), static_cast<std::uint32_t>(c.size)) << "PNG height";
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type 6: RGBA";
    // Compared inside EXPECT_TRUE, so a failure does not print the image bytes.
    EXPECT_TRUE(png == file_images[i]) << "payload differs from icons/icon.ico image " << i;
  }
  // With each entry matched above, a larger count means an icon that the group does not list.
  EXPECT_EQ(icons_by_id.size(), std::size(icon_cases)) << "RT_ICONs outside the group";
}

}  // namespace
