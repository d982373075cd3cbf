/*
 * Each public transform decodes the JSON text into a value tree, changes the tree in place and
 * encodes it again; where decoding or encoding fails, the caller's own text comes back. Keeping
 * and deleting share one prepared list: plain names, tested in each object visited, and a tree of
 * paths walked in step with the value. A null tree node means that the walk has left the listed
 * paths, after which plain names alone count. Converting keeps its plain names and paths apart
 * too, but runs them as two passes, plain names first.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

#include "confab/internal/utils/utils.h"
#include "platform/json/decoder.h"
#include "platform/json/writer.h"

namespace confab::internal::utils {
namespace {

using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

// Drops the parser's reason for a failure, since the callers answer with the unchanged text
// instead of an error.
std::optional<Value> Decode(std::string_view json) {
  auto value = platform::json::Parse(json);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The compact text of `value`, or `fallback` when it has none.
std::string Encode(const Value& value, std::string_view fallback) {
  auto text = platform::json::Encode(value, {platform::json::Layout::kCompact, true});
  return text ? std::move(*text) : std::string(fallback);
}

// "a.b.c" gives "a", "b", "c". Empty parts are kept: "a..b" gives "a", "", "b", and "a." ends with
// an empty part.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  // The text after the last dot, or the whole path without one, so the result has at least one
  // part; addPathToTree needs that for parts.back().
  parts.push_back(path.substr(start));
  return parts;
}

// Member names from the paths of a list: a leaf covers the whole member, a child leads further.
struct PathTree {
  // A name is never in both leaves and children of one node: addPathToTree stops at a leaf on its
  // way and erases the subtree when it adds a leaf.
  std::set<std::string> leaves;
  std::map<std::string, PathTree> children;

  // A shorter path already covering the member wins over a longer one, in either order.
  void addPathToTree(const std::vector<std::string>& parts) {
    PathTree* node = this;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      // With "a.b" already listed, "a.b.c" adds nothing, because the whole of "a.b" is covered.
      if (node->leaves.contains(parts[i])) return;
      node = &node->children[parts[i]];
    }
    node->leaves.insert(parts.back());
    // The other order: after "a.b.c", adding "a.b" drops the subtree that held "c".
    node->children.erase(parts.back());
  }
  bool IsLeaf(const std::string& name) const { return leaves.contains(name); }
  // The pointer leads into this tree, so the tree must outlive the walk and stay unchanged during
  // it; the callers hold it in a const list.
  const PathTree* Child(const std::string& name) const {
    auto found = children.find(name);
    return found == children.end() ? nullptr : &found->second;
  }
};

struct FieldList {
  std::set<std::string> plain;
  PathTree paths;
};

FieldList SplitFields(const std::vector<std::string>& fields) {
  FieldList list;
  for (const std::string& field : fields) {
    if (field.empty()) continue;
    if (field.find('.') == std::string::npos) {
      list.plain.insert(field);
    } else {
      // A dotted name has at least two parts, so it gives the root a child and never a leaf.
      list.paths.addPathToTree(SplitPath(field));
    }
  }
  return list;
}

// Whether the member `name` is named by the list: a plain name, or a leaf of the tree node.
bool Named(const FieldList& fields, const PathTree* node, const std::string& name) {
  return fields.plain.contains(name) || (node != nullptr && node->IsLeaf(name));
}

const PathTree* ChildOf(const PathTree* node, const std::string& name) {
  return node != nullptr ? node->Child(name) : nullptr;
}

// `level` is the level of `value` itself. For {"a":{"b":1}} and the name "b", depth 2 converts
// "b", while depth 1 stops at the object under "a".
void convertRecursive(Value& value, int level, int depth,
                      const std::map<std::string, FieldConverter>& plain) {
  if (level >= depth) return;
  if (Object* object = value.if_object()) {
    for (auto& [name, member] : *object) {
      auto converter = plain.find(name);
      if (converter != plain.end()) {
        member = converter->second(member);
      } else {
        convertRecursive(member, level + 1, depth, plain);
      }
    }
  } else if (Array* array = value.if_array()) {
    for (Value& element : *array) convertRecursive(element, level + 1, depth, plain);
  }
}

// Has no depth limit; the walk ends with the parts. "a.b" on {"a":[{"b":1},{"b":2}]} converts both
// numbers, since an array passes the same index on to its elements. A missing member or a scalar
// on the way ends that branch without a change.
void convertByPath(Value& value, const std::vector<std::string>& parts, std::size_t index,
                   const FieldConverter& converter) {
  if (Array* array = value.if_array()) {
    for (Value& element : *array) convertByPath(element, parts, index, converter);
    return;
  }
  Object* object = value.if_object();
  if (object == nullptr) return;
  auto member = object->find(parts[index]);
  if (member == object->end()) return;
  if (index + 1 == parts.size()) {
    // An array in the last place goes to the converter whole, not element by element.
    member->second = converter(member->second);
  } else {
    convertByPath(member->second, parts, index + 1, converter);
  }
}

// Looks ahead for keepRecursive, with the same level and depth, so that a match counts only where
// that walk would reach it.
bool hasNameMatchInside(const Value& value, int level, int depth,
                        const std::set<std::string>& plain) {
  if (level >= depth) return false;
  if (const Object* object = value.if_object()) {
    for (const auto& [name, member] : *object) {
      if (plain.contains(name) || hasNameMatchInside(member, level + 1, depth, plain)) return true;
    }
  } else if (const Array* array = value.if_array()) {
    for (const Value& element : *array) {
      if (hasNameMatchInside(element, level + 1, depth, plain)) return true;
    }
  }
  return false;
}

// The order of the cases matters: a named member stays whole, a member on a listed path is
// followed with its tree node, and one that merely contains a plain name is followed without a
// node. With the name "id" and depth 2, {"x":{"id":1,"n":2},"y":3} becomes {"x":{"id":1}}.
void keepRecursive(Value& value, int level, int depth, const FieldList& fields,
                   const PathTree* node) {
  if (level >= depth) return;
  if (Object* object = value.if_object()) {
    for (auto member = object->begin(); member != object->end();) {
      const std::string& name = member->first;
      if (Named(fields, node, name)) {
        ++member;
      } else if (const PathTree* child = ChildOf(node, name)) {
        keepRecursive(member->second, level + 1, depth, fields, child);
        ++member;
      } else if (hasNameMatchInside(member->second, level + 1, depth, fields.plain)) {
        keepRecursive(member->second, level + 1, depth, fields, nullptr);
        ++member;
      } else {
        member = object->erase(member);
      }
    }
  } else if (Array* array = value.if_array()) {
    // Elements are never removed themselves. They use up a level but no part of a path, hence the
    // same node.
    for (Value& element : *array) keepRecursive(element, level + 1, depth, fields, node);
  }
}

void deleteRecursive(Value& value, int level, int depth, const FieldList& fields,
                     const PathTree* node) {
  if (level >= depth) return;
  if (Object* object = value.if_object()) {
    for (auto member = object->begin(); member != object->end();) {
      const std::string& name = member->first;
      if (Named(fields, node, name)) {
        // `name` refers into the erased member, so it must not be used after this; erase gives the
        // next position, so the loop must not advance again.
        member = object->erase(member);
        continue;
      }
      // Goes on without a node too, because a plain name may still match deeper down. A member
      // emptied this way stays as an empty object.
      deleteRecursive(member->second, level + 1, depth, fields, ChildOf(node, name));
      ++member;
    }
  } else if (Array* array = value.if_array()) {
    for (Value& element : *array) deleteRecursive(element, level + 1, depth, fields, node);
  }
}

// IntegerOf, 0 when there is none; above 100000000000 it is taken as milliseconds.
std::int64_t extractTimestamp(const Value& value) {
  std::int64_t result = IntegerOf(value).value_or(0);
  // The division drops the milliseconds: 1773295200999 becomes 1773295200, and so still fits a
  // window that ends at that second.
  if (result > 100000000000) result /= 1000;
  return result;
}

}  // namespace

std::string ConvertFields(std::string_view json, int depth,
                          const std::map<std::string, FieldConverter>& converters) {
  // These cases skip the decoding, so the text keeps its spacing and key order. A depth of 0
  // switches the path converters off as well.
  if (depth <= 0 || converters.empty()) return std::string(json);
  std::map<std::string, FieldConverter> plain;
  std::map<std::string, FieldConverter> paths;
  for (const auto& [name, converter] : converters) {
    (name.find('.') == std::string::npos ? plain : paths)[name] = converter;
  }
  auto value = Decode(json);
  if (!value) return std::string(json);
  // Plain names go first, so where a plain name and a path meet at one member, the path's
  // converter receives the value already converted.
  if (!plain.empty()) convertRecursive(*value, 0, depth, plain);
  for (const auto& [path, converter] : paths) convertByPath(*value, SplitPath(path), 0, converter);
  return Encode(*value, json);
}

std::string KeepFields(std::string_view json, int depth, const std::vector<std::string>& fields) {
  if (depth <= 0 || fields.empty()) return std::string(json);
  const FieldList list = SplitFields(fields);
  auto value = Decode(json);
  if (!value) return std::string(json);
  keepRecursive(*value, 0, depth, list, &list.paths);
  return Encode(*value, json);
}

std::string DeleteFields(std::string_view json, int depth, const std::vector<std::string>& fields) {
  // Split before the test below, so that a list of nothing but empty names also gives the text
  // back as it came.
  const FieldList list = SplitFields(fields);
  if (depth <= 0 ||
      (list.plain.empty() && list.paths.leaves.empty() && list.paths.children.empty())) {
    return std::string(json);
  }
  auto value = Decode(json);
  if (!value) return std::string(json);
  deleteRecursive(*value, 0, depth, list, &list.paths);
  return Encode(*value, json);
}

std::string FilterMeetingsByTimeRange(std::string_view json, const std::string& list_key,
                                      const std::string& start_key, const std::string& end_key,
                                      std::int64_t window_start, std::int64_t window_end) {
  auto value = Decode(json);
  // Points into `value`, which must stay alive and in place until the encoding.
  Object* object = value ? value->if_object() : nullptr;
  if (object == nullptr) return std::string(json);
  auto list = object->find(list_key);
  if (list == object->end() || list->second.if_array() == nullptr) return std::string(json);
  Array kept;
  for (Value& element : *list->second.if_array()) {
    if (element.if_object() != nullptr) {
      const Value* start = element.Find(start_key);
      const Value* end = element.Find(end_key);
      const std::int64_t s = start ? extractTimestamp(*start) : 0;
      const std::int64_t e = end ? extractTimestamp(*end) : 0;
      // Both bounds are inclusive, and overlapping the window is not enough: for 100 to 200, a
      // meeting from 100 to 200 stays and one from 150 to 250 goes.
      if ((window_start > 0 && s > 0 && s < window_start) ||
          (window_end > 0 && e > 0 && e > window_end)) {
        continue;
      }
    }
    // Reached by elements that are not objects as well; they have no times to judge and are kept.
    kept.push_back(std::move(element));
  }
  // Counted before the array is moved into the list on the next line.
  const std::size_t count = kept.size();
  list->second = Value(std::move(kept));
  if (auto number = object->find("meeting_number"); number != object->end()) {
    number->second = Value(count);
  }
  return Encode(*value, json);
}

}  // namespace confab::internal::utils
