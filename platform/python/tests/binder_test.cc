/*
 * Checks how call arguments are matched to a signature written as text, and how single values
 * convert to C++ types, down to the exact error messages. make_signature parses the parameter list
 * into a constant, and bind then fills a BoundArguments from an argument array and keyword names,
 * or returns an error. typed_argument wraps one conversion and puts the parameter's name into type
 * errors. Most tests are tables in which an empty expected text means success.
 */
#include "platform/python/binder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/python/testing.h"

namespace platform::python {
namespace {

using testing::describe;
using testing::eval;

constexpr Signature kGet = make_signature("Halyard", "get", "name");
// Two required parameters and four with defaults, which gives the "from 2 to 6" range in the error
// text for seven arguments.
constexpr Signature kSet =
    make_signature("Halyard", "set", "name, value, ex=None, px=None, nx=False, xx=False");
constexpr Signature kThree = make_signature("Halyard", "three", "a, b, c");
constexpr Signature kHdel = make_signature("Halyard", "hdel", "name, *keys");
constexpr Signature kKeys = make_signature("Halyard", "keys", "pattern=\"*\"");

TEST(SignatureTest, ReadsNamesDefaultsAndVariadic) {
  EXPECT_EQ(kSet.count, 6u);
  EXPECT_EQ(kSet.required, 2u);
  EXPECT_EQ(kSet.names[4], "nx");
  EXPECT_FALSE(kSet.variadic);
  // The starred parameter is not counted among the named ones; it only sets the variadic flag.
  EXPECT_EQ(kHdel.count, 1u);
  EXPECT_TRUE(kHdel.variadic);
  EXPECT_EQ(kKeys.required, 0u);
  EXPECT_EQ(kKeys.names[0], "pattern");
  EXPECT_EQ(kGet.full_name(), "Halyard.get()");
}

// One call to bind: the signature, how many positional values to pass, and the names of the
// keyword values that follow them. The values are generated, since only their placement matters
// here.
struct BindCase {
  const char* label;
  const Signature* signature;
  int positional;
  std::vector<const char*> keywords;
  const char* expected;  // error text, or "" when the call binds
  // Makes GoogleTest print the label in place of the raw bytes of the struct.
  friend void PrintTo(const BindCase& c, std::ostream* out) { *out << c.label; }
};

class BindTest : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindTest, GivesTheInterpreterTexts) {
  const BindCase& c = GetParam();
  // args holds borrowed pointers, so the references stay here until bind and the checks are over.
  std::vector<Ref> owned;
  std::vector<PyObject*> args;
  // Keyword values follow the positional ones in the same array, as in the vectorcall convention.
  // The "multiple" case has two positional and one keyword, so it passes 0, 1, 2 with the names
  // ('value',), and the 2 collides with the 1 already bound to value.
  for (int i = 0; i < c.positional + static_cast<int>(c.keywords.size()); ++i) {
    owned.push_back(Ref::steal(PyLong_FromLong(i)));
    args.push_back(owned.back().get());
  }
  // Stays null when the case has no keywords, so bind is also exercised without a names tuple.
  Ref kwnames;
  if (!c.keywords.empty()) {
    kwnames = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(c.keywords.size())));
    for (size_t i = 0; i < c.keywords.size(); ++i) {
      // PyTuple_SetItem takes over the reference to the new string, so no Ref holds it.
      PyTuple_SetItem(kwnames.get(), static_cast<Py_ssize_t>(i),
                      PyUnicode_FromString(c.keywords[i]));
    }
  }
  BoundArguments arguments;
  Result<void> bound = bind(*c.signature, args.data(), c.positional, kwnames.get(), arguments);
  if (*c.expected == '\0') {
    ASSERT_TRUE(bound.has_value()) << describe(bound.error());
  } else {
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(describe(bound.error()), c.expected);
  }
}

// The missing-argument rows cover one, two and three names, because the joining differs: a bare
// name, "and", then commas with "and". A keyword that fills the middle parameter leaves the outer
// two reported in order. For a variadic signature, extra positionals are collected and never too
// many, but the starred name cannot be passed as a keyword, and the parameter before it is still
// required. Labels become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindTest,
    ::testing::Values(
        BindCase{"exact", &kGet, 1, {}, ""}, BindCase{"by_keyword", &kGet, 0, {"name"}, ""},
        BindCase{"missing_one",
                 &kGet,
                 0,
                 {},
                 "TypeError: Halyard.get() missing 1 required positional argument: 'name'"},
        BindCase{"missing_two",
                 &kSet,
                 0,
                 {"nx"},
                 "TypeError: Halyard.set() missing 2 required positional arguments: 'name' and "
                 "'value'"},
        BindCase{"missing_three",
                 &kThree,
                 0,
                 {},
                 "TypeError: Halyard.three() missing 3 required positional arguments: 'a', 'b', "
                 "and 'c'"},
        BindCase{"missing_after_keyword",
                 &kThree,
                 0,
                 {"b"},
                 "TypeError: Halyard.three() missing 2 required positional arguments: 'a' and "
                 "'c'"},
        BindCase{"too_many",
                 &kGet,
                 2,
                 {},
                 "TypeError: Halyard.get() takes 1 positional arguments but 2 were given"},
        BindCase{"too_many_with_defaults",
                 &kSet,
                 7,
                 {},
                 "TypeError: Halyard.set() takes from 2 to 6 positional arguments but 7 were "
                 "given"},
        BindCase{"unexpected",
                 &kGet,
                 0,
                 {"nam"},
                 "TypeError: Halyard.get() got an unexpected keyword argument 'nam'"},
        BindCase{"variadic_name_is_not_a_keyword",
                 &kHdel,
                 1,
                 {"keys"},
                 "TypeError: Halyard.hdel() got an unexpected keyword argument 'keys'"},
        BindCase{"multiple",
                 &kSet,
                 2,
                 {"value"},
                 "TypeError: Halyard.set() got multiple values for argument 'value'"},
        BindCase{"variadic_collects", &kHdel, 4, {}, ""},
        BindCase{"variadic_missing_name",
                 &kHdel,
                 0,
                 {},
                 "TypeError: Halyard.hdel() missing 1 required positional argument: 'name'"},
        BindCase{"only_defaults", &kKeys, 0, {}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BindTest, PlacesArgumentsAndRest) {
  Ref one = eval("'k'");
  Ref two = eval("b'f1'");
  Ref three = eval("b'f2'");
  PyObject* args[] = {one.get(), two.get(), three.get()};
  BoundArguments bound;
  ASSERT_TRUE(bind(kHdel, args, 3, nullptr, bound).has_value());
  // Compares pointers, since binding passes on the very object the caller gave. The first argument
  // fills name and the other two go to rest(), so rest()[1] is the third.
  EXPECT_EQ(bound.given(0), one.get());
  ASSERT_EQ(bound.rest().size(), 2u);
  EXPECT_EQ(bound.rest()[1], three.get());

  Ref none = eval("None");
  Ref kwnames = eval("('ex',)");
  PyObject* set_args[] = {one.get(), two.get(), none.get()};
  BoundArguments set;
  // Two positionals fill name and value, and the third array entry belongs to the keyword ex. An
  // explicit None shows in given(2) but present(2) treats it as absent, while px, never passed, is
  // null in given(3) too.
  ASSERT_TRUE(bind(kSet, set_args, 2, kwnames.get(), set).has_value());
  EXPECT_EQ(set.given(2), none.get());
  EXPECT_EQ(set.present(2), nullptr);
  EXPECT_EQ(set.given(3), nullptr);
}

// One conversion: a Python expression that yields the value, and the error it should give.
struct TypedCase {
  const char* label;
  const char* expression;
  const char* expected;  // error text, or "" when the conversion succeeds
  friend void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.label; }
};

class BoolArgumentTest : public ::testing::TestWithParam<TypedCase> {};

// Converts the case's value as parameter `name` and compares the outcome with the case.
template <class Convert>
void expect_typed(const TypedCase& c, const char* name, Convert convert) {
  Ref value = eval(c.expression);
  auto converted = typed_argument(name, value.get(), convert);
  if (*c.expected == '\0') {
    EXPECT_TRUE(converted.has_value());
  } else {
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(describe(converted.error()), c.expected);
  }
}

TEST_P(BoolArgumentTest, AcceptsOnlyBooleans) { expect_typed(GetParam(), "nx", to_bool); }

// Ints and strings are refused even though Python would accept them as truth values. None is named
// by itself in the message, without the word "object" that other types get.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoolArgumentTest,
    ::testing::Values(
        TypedCase{"true", "True", ""}, TypedCase{"false", "False", ""},
        TypedCase{"int", "1",
                  "TypeError: argument 'nx': 'int' object is not an instance of 'bool'"},
        TypedCase{"none", "None", "TypeError: argument 'nx': 'None' is not an instance of 'bool'"},
        TypedCase{"str", "'yes'",
                  "TypeError: argument 'nx': 'str' object is not an instance of 'bool'"}),
    [](const auto& info) { return std::string(info.param.label); });

class IntArgumentTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(IntArgumentTest, ReadsIndexableIntsAndKeepsOverflowUnchanged) {
  expect_typed(GetParam(), "count", to_u64);
}

// 2**64 - 1 is the largest unsigned 64-bit value and 2**64 the first that does not fit. True
// passes because bool is a subclass of int. Type errors gain the "argument 'count':" prefix, but
// overflow errors keep their own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntArgumentTest,
    ::testing::Values(
        TypedCase{"largest", "2**64 - 1", ""}, TypedCase{"bool_is_an_int", "True", ""},
        TypedCase{"str", "'5'",
                  "TypeError: argument 'count': 'str' object cannot be interpreted as an "
                  "integer"},
        TypedCase{"negative", "-1", "OverflowError: can't convert negative int to unsigned"},
        TypedCase{"too_large", "2**64", "OverflowError: int too big to convert"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ArgumentErrorTest, KeepsTheFailedConversionAsCause) {
  Ref value = eval("3.5");
  Result<std::int64_t> converted = typed_argument("amount", value.get(), to_i64);
  ASSERT_FALSE(converted.has_value());
  // into_instance consumes the error, hence the move; the real exception object is needed to read
  // its cause.
  Ref instance = std::move(converted.error()).into_instance();
  Ref cause = Ref::steal(PyException_GetCause(instance.get()));
  ASSERT_TRUE(cause);
  EXPECT_TRUE(PyErr_GivenExceptionMatches(cause.get(), PyExc_TypeError));
  // The cause carries the conversion's own text, without the argument prefix.
  EXPECT_EQ(PyError::from_instance(std::move(cause)).message(),
            "'float' object cannot be interpreted as an integer");
}

TEST(TypeMismatchTest, NamesTheQualifiedTypes) {
  Ref list = eval("[1]");
  // Through typed_argument the message names the parameter; the direct expect_str call below has
  // no name to add.
  EXPECT_EQ(describe(typed_argument("mapping", list.get(), expect_dict).error()),
            "TypeError: argument 'mapping': 'list' object is not an instance of 'dict'");
  Ref data = eval("b'x'");
  EXPECT_EQ(describe(expect_str(data.get()).error()),
            "TypeError: 'bytes' object is not an instance of 'str'");
}

}  // namespace
}  // namespace platform::python
