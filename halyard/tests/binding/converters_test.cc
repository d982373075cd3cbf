/*
 * Evaluates Python source text into arguments, passes them to the converters and checks the C++
 * value or the exception's class and text that comes back. Most tables share one path: eval makes
 * the argument, the converter returns a Result, and expect_outcome turns a success back into a
 * Python object to compare with a second evaluated expression. Expirations have a table of their
 * own, because their result is compared as seconds plus nanoseconds. Some expressions name the
 * Python classes Seconds and Keys, which the environment registered at the end defines before the
 * first test runs.
 */
#include "halyard/src/lib/converters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "halyard/src/lib/result_objects.h"
#include "platform/python/testing.h"

namespace halyard::lib {
namespace {

namespace py = platform::python;
using py::testing::describe;
using py::testing::eval;

// One converter call: the Python expression given, and what must come out: a Python
// expression that equals the result, or the exception's class and text.
struct Case {
  // Becomes part of the test's name, so it keeps to letters, digits and underscores and is unique
  // within its table.
  const char* label;
  const char* argument;
  const char* expected;
  // googletest finds this by argument-dependent lookup; without it a case would be printed as raw
  // bytes, pointers included.
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }
};

std::string label_of(const ::testing::TestParamInfo<Case>& info) { return info.param.label; }

// Compares a converter's outcome with the case: the result, made a Python object by `to_py`,
// equals the expected expression, or the failure reads as expected.
template <class T, class ToPy>
void expect_outcome(const Case& c, const Result<T>& outcome, ToPy to_py) {
  const std::string expected = c.expected;
  // rfind with position 0 can match at the start alone, so this is a prefix test. An expectation
  // that begins with neither class name is evaluated as Python, so a case for a third exception
  // class needs its prefix added here.
  if (expected.rfind("TypeError: ", 0) == 0 || expected.rfind("ValueError: ", 0) == 0) {
    ASSERT_FALSE(outcome.has_value()) << "converted although " << expected;
    EXPECT_EQ(describe(outcome.error()), expected);
    return;
  }
  // The assertion leaves this helper on failure, so the outcome is dereferenced below only when it
  // holds a value.
  ASSERT_TRUE(outcome.has_value()) << describe(outcome.error());
  Ref made = to_py(*outcome);
  EXPECT_TRUE(py::testing::equal(made.get(), eval(c.expected).get()));
}

Ref bytes_of(const store::Bytes& bytes) { return std::move(*bytes_object(bytes.view())); }

Ref list_of(const std::vector<store::Bytes>& items) { return std::move(*bytes_list(items)); }

// The instantiated suite is named Cases/ExtractBytesTest, so the plain TEST further down can use
// the same suite name with the default fixture.
class ExtractBytesTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExtractBytesTest, TakesStrBytesAndSequencesOfSmallInts) {
  // Held in a variable because the converter gets a borrowed pointer; the object has to live
  // through the call.
  Ref argument = eval(GetParam().argument);
  expect_outcome(GetParam(), extract_bytes(argument.get()), bytes_of);
}

// Items must fit a byte: True counts as 1, while 256 and -1 fall just outside 0 to 255. A bad item
// fails the whole argument with the same text as a wrong type. A lone surrogate is a str but has
// no UTF-8 form, and a dict or set can be iterated but is no sequence, so these are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractBytesTest,
    ::testing::Values(Case{"str_as_utf8", "'\\u00e9'", "b'\\xc3\\xa9'"},
                      Case{"bytes", "b'ab\\x00'", "b'ab\\x00'"},
                      Case{"bytearray", "bytearray(b'ab')", "b'ab'"},
                      Case{"int_list", "[104, 105]", "b'hi'"},
                      Case{"memoryview", "memoryview(b'xy')", "b'xy'"},
                      Case{"range", "range(97, 99)", "b'ab'"}, Case{"empty_tuple", "()", "b''"},
                      Case{"bool_items", "[True]", "b'\\x01'"},
                      Case{"item_too_large", "[256]", "TypeError: expected str or bytes"},
                      Case{"negative_item", "[-1]", "TypeError: expected str or bytes"},
                      Case{"str_item", "['a']", "TypeError: expected str or bytes"},
                      Case{"none", "None", "TypeError: expected str or bytes"},
                      Case{"int", "3", "TypeError: expected str or bytes"},
                      Case{"lone_surrogate", "'\\ud800'", "TypeError: expected str or bytes"},
                      Case{"dict", "{1: 2}", "TypeError: expected str or bytes"},
                      Case{"set", "{1}", "TypeError: expected str or bytes"}),
    label_of);

TEST(ExtractBytesTest, CopiesABytearraySoLaterChangesDoNotReachTheStore) {
  Ref array = eval("bytearray(b'ab')");
  Result<store::Bytes> bytes = extract_bytes(array.get());
  ASSERT_TRUE(bytes.has_value());
  // Writes into the bytearray's own buffer. Had the converter kept a view of it, the check below
  // would read "zb".
  PyByteArray_AsString(array.get())[0] = 'z';
  EXPECT_EQ(bytes->view(), "ab");
}

class ExtractTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExtractTextTest, DecodesBytesWithReplacement) {
  Ref argument = eval(GetParam().argument);
  expect_outcome(GetParam(), extract_text(argument.get()),
                 [](const std::string& text) { return py::text_from_utf8(text); });
}

// The byte ff can start no UTF-8 sequence, so it becomes one replacement character and the A after
// it survives. The bytes e2 82 are the first two of a three-byte sequence and together give one
// replacement character, not two.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractTextTest,
                         ::testing::Values(Case{"str", "'x\\u00e9'", "'x\\u00e9'"},
                                           Case{"invalid_utf8", "b'\\xffA'", "'\\ufffdA'"},
                                           Case{"truncated_sequence", "b'\\xe2\\x82'", "'\\ufffd'"},
                                           Case{"int_list", "[65]", "'A'"},
                                           Case{"int", "3", "TypeError: expected str or bytes"}),
                         label_of);

class ExtractScoreBoundTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExtractScoreBoundTest, ReadsNumbersAndTheTextGrammar) {
  Ref argument = eval(GetParam().argument);
  // PyFloat_FromDouble returns a new reference, which steal takes over without counting it again.
  expect_outcome(GetParam(), extract_score_bound(argument.get()),
                 [](double value) { return Ref::steal(PyFloat_FromDouble(value)); });
}

// Numbers out of a double's range are rounded, not refused: 1e400 gives infinity and 1e-400 gives
// zero. The grammar is narrower than the usual parsers: Python's float() would take ' 5', '1_0'
// and b'5', and C's strtod would take 0x10 and nan(1), yet each is an error here.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractScoreBoundTest,
    ::testing::Values(
        Case{"int", "5", "5.0"}, Case{"bool", "True", "1.0"}, Case{"float", "-2.5", "-2.5"},
        Case{"text", "'5'", "5.0"}, Case{"fraction_only", "'.5'", "0.5"},
        Case{"exponent", "'-1.5E3'", "-1500.0"}, Case{"plus_sign", "'+7'", "7.0"},
        Case{"minus_inf", "'-inf'", "float('-inf')"},
        Case{"minus_inf_any_case", "'-INF'", "float('-inf')"}, Case{"inf", "'inf'", "float('inf')"},
        Case{"plus_inf", "'+inf'", "float('inf')"},
        Case{"infinity_word", "'Infinity'", "float('inf')"},
        Case{"overflow_rounds_to_inf", "'1e400'", "float('inf')"},
        Case{"underflow_rounds_to_zero", "'1e-400'", "0.0"},
        Case{"long_fraction_underflows", "'0.' + '0' * 400 + '1'", "0.0"},
        Case{"exclusive_prefix", "'(5'", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"leading_space", "' 5'", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"empty", "''", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"lone_dot", "'.'", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"bare_exponent", "'1e'", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"hex", "'0x10'", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"underscore", "'1_0'", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"nan_payload", "'nan(1)'", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"bytes", "b'5'", "ValueError: min/max must be a float or '-inf'/'+inf'"},
        Case{"none", "None", "ValueError: min/max must be a float or '-inf'/'+inf'"}),
    label_of);

// NaN is unequal to itself, so these inputs can't go through the table's equality check and are
// tested with isnan.
TEST(ExtractScoreBoundTest, NanPassesThrough) {
  for (const char* argument : {"'nan'", "'-NaN'", "float('nan')"}) {
    // Adds the expression to a failure's message, which would otherwise not tell which turn of the
    // loop failed.
    SCOPED_TRACE(argument);
    Result<double> value = extract_score_bound(eval(argument).get());
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(std::isnan(*value));
  }
}

struct ExpirationCase {
  const char* label;
  const char* argument;
  // Applies to an int argument; an object with total_seconds() is read in seconds whatever the
  // unit.
  ExpirationUnit unit;
  // The expected length is split into whole seconds and the nanoseconds left over: 1500 ms is 1
  // and 500000000. Both stay 0 and unread in a case that expects an error.
  std::uint64_t seconds;
  std::uint32_t nanoseconds;
  const char* error;  // "" when the conversion succeeds
  friend void PrintTo(const ExpirationCase& c, std::ostream* out) { *out << c.label; }
};

class ExtractExpirationTest : public ::testing::TestWithParam<ExpirationCase> {};

TEST_P(ExtractExpirationTest, ReadsIntsInTheUnitAndTimedeltasAtTheirLength) {
  const ExpirationCase& c = GetParam();
  Result<store::TimeToLive> ttl = extract_expiration(eval(c.argument).get(), c.unit);
  if (*c.error != '\0') {
    ASSERT_FALSE(ttl.has_value());
    EXPECT_EQ(describe(ttl.error()), c.error);
    // A failed conversion holds no time to live, so the test ends before the reads below.
    return;
  }
  ASSERT_TRUE(ttl.has_value()) << describe(ttl.error());
  EXPECT_EQ(ttl->whole_seconds(), c.seconds);
  EXPECT_EQ(ttl->subsecond_nanoseconds(), c.nanoseconds);
}

constexpr auto kS = ExpirationUnit::kSeconds;
constexpr auto kMs = ExpirationUnit::kMilliseconds;
constexpr char kNotExpiration[] = "TypeError: expected int or timedelta for expiration";
constexpr char kOutOfRange[] = "ValueError: expiration out of range";

// The same fault reads differently by type: the int -1 or 2**64 gets the TypeError, while a
// timedelta of -1 second and a total of 2.0**64 seconds get their own ValueErrors. The upper limit
// is that of 64 unsigned bits, so 2**64 - 1 still passes. Fractions round to the nearest
// nanosecond: 1e-10 s is a tenth of one and gives 0. 2.0**63 is a power of two, which a double
// holds exactly, so no rounding shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractExpirationTest,
    ::testing::Values(
        ExpirationCase{"seconds", "10", kS, 10, 0, ""},
        ExpirationCase{"milliseconds", "10", kMs, 0, 10000000, ""},
        ExpirationCase{"milliseconds_carry", "1500", kMs, 1, 500000000, ""},
        ExpirationCase{"zero", "0", kS, 0, 0, ""},
        ExpirationCase{"largest_int", "2**64 - 1", kS, 18446744073709551615u, 0, ""},
        ExpirationCase{"timedelta_in_seconds",
                       "__import__('datetime').timedelta(milliseconds=1500)", kS, 1, 500000000, ""},
        ExpirationCase{"timedelta_ignores_unit",
                       "__import__('datetime').timedelta(milliseconds=1500)", kMs, 1, 500000000,
                       ""},
        ExpirationCase{"rounds_to_nearest_nanosecond", "Seconds(0.1)", kS, 0, 100000000, ""},
        ExpirationCase{"below_half_a_nanosecond", "Seconds(1e-10)", kS, 0, 0, ""},
        ExpirationCase{"large_exact", "Seconds(2.0**63)", kS, 9223372036854775808u, 0, ""},
        ExpirationCase{"negative_int", "-1", kS, 0, 0, kNotExpiration},
        ExpirationCase{"int_too_large", "2**64", kS, 0, 0, kNotExpiration},
        ExpirationCase{"float", "1.5", kS, 0, 0, kNotExpiration},
        ExpirationCase{"none", "None", kS, 0, 0, kNotExpiration},
        ExpirationCase{"result_not_a_float", "Seconds('x')", kS, 0, 0, kNotExpiration},
        ExpirationCase{"negative_timedelta", "__import__('datetime').timedelta(seconds=-1)", kS, 0,
                       0, "ValueError: expiration must be non-negative"},
        ExpirationCase{"infinite", "Seconds(float('inf'))", kS, 0, 0, kOutOfRange},
        ExpirationCase{"nan", "Seconds(float('nan'))", kS, 0, 0, kOutOfRange},
        ExpirationCase{"too_large", "Seconds(2.0**64)", kS, 0, 0, kOutOfRange}),
    [](const auto& info) { return std::string(info.param.label); });

// An exception raised by the argument's own method is replaced by the converter's TypeError, so
// the caller never sees the KeyError.
TEST(ExtractExpirationTest, DiscardsTheFailureOfTotalSeconds) {
  py::testing::exec(
      "class Failing:\n"
      "    def total_seconds(self):\n"
      "        raise KeyError('inner')\n");
  Result<store::TimeToLive> ttl = extract_expiration(eval("Failing()").get(), kS);
  ASSERT_FALSE(ttl.has_value());
  EXPECT_EQ(describe(ttl.error()), kNotExpiration);
  // The failure travels in the Result, so Python's error indicator must be clear; one left set
  // would surface in some later, unrelated call.
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

// To Python 'a' and b'a' are different keys, but both convert to the same byte. A dict iterates in
// insertion order, so three items become two fields and "2" replaces "1".
TEST(ExtractBytesMapTest, LaterKeyWithTheSameBytesWins) {
  Result<store::HashValue> map = extract_bytes_map(eval("{'a': '1', b'a': '2', 'b': b'3'}").get());
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->size(), 2u);
  EXPECT_EQ(map->find(std::string_view("a"))->second.view(), "2");
  EXPECT_EQ(map->find(std::string_view("b"))->second.view(), "3");

  // One value of the wrong type refuses the whole map; no partial map is returned.
  Result<store::HashValue> refused = extract_bytes_map(eval("{'a': 1}").get());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(describe(refused.error()), "TypeError: expected str or bytes");
}

class ExtractKeyOrKeysTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExtractKeyOrKeysTest, TakesOneKeyOrASequenceOfKeys) {
  Ref argument = eval(GetParam().argument);
  expect_outcome(GetParam(), extract_key_or_keys(argument.get()), list_of);
}

// str, bytes, bytearray and memoryview are sequences themselves, yet each counts as one key:
// memoryview(b'mv') gives b'mv', not two items. A list of ints, which extract_bytes takes as one
// byte string, is here a list of bad keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractKeyOrKeysTest,
    ::testing::Values(Case{"str", "'k'", "[b'k']"}, Case{"bytes", "b'k'", "[b'k']"},
                      Case{"bytearray", "bytearray(b'k')", "[b'k']"},
                      Case{"memoryview", "memoryview(b'mv')", "[b'mv']"},
                      Case{"list", "['a', b'b']", "[b'a', b'b']"},
                      Case{"tuple", "('a',)", "[b'a']"}, Case{"empty", "[]", "[]"},
                      Case{"abstract_sequence", "Keys()", "[b'x', b'y']"},
                      Case{"int", "5", "TypeError: expected str or bytes"},
                      Case{"int_item", "[5]", "TypeError: expected str or bytes"},
                      Case{"dict", "{'a': 1}", "TypeError: expected str or bytes"}),
    label_of);

TEST(CollectTest, TextArgumentsMustBeStr) {
  Ref items = eval("('a', b'b')");
  // PyTuple_GetItem returns borrowed references, so the tuple in `items` must outlive this array.
  PyObject* vector[] = {PyTuple_GetItem(items.get(), 0), PyTuple_GetItem(items.get(), 1)};
  Result<std::vector<std::string>> texts = collect_text_args(vector);
  ASSERT_FALSE(texts.has_value());
  EXPECT_EQ(describe(texts.error()), "TypeError: 'bytes' object is not an instance of 'str'");

  // A span of the first argument alone leaves out the bytes object, and the same array then
  // converts.
  Result<std::vector<std::string>> first = collect_text_args(std::span(vector, 1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, std::vector<std::string>{"a"});
}

TEST(CollectTest, BytesArgumentsFromAPosition) {
  Ref items = eval("('a', b'b', [99])");
  PyObject* vector[] = {PyTuple_GetItem(items.get(), 0), PyTuple_GetItem(items.get(), 1),
                        PyTuple_GetItem(items.get(), 2)};
  // Position 1 skips 'a'. The list [99] is one argument and becomes the single byte 'c'.
  Result<std::vector<store::Bytes>> rest = collect_bytes_args_from(vector, 1);
  ASSERT_TRUE(rest.has_value());
  EXPECT_TRUE(py::testing::equal(list_of(*rest).get(), eval("[b'b', b'c']").get()));
  // A start beyond the three arguments gives an empty result, not an error.
  Result<std::vector<store::Bytes>> past_end = collect_bytes_args_from(vector, 5);
  ASSERT_TRUE(past_end.has_value());
  EXPECT_TRUE(past_end->empty());
}

class ConverterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Seconds returns its value unchanged from total_seconds(), so a case can supply NaN, infinity
    // or a str, which a real timedelta can't. Keys raises IndexError past its second item, which
    // is how iteration over a collections.abc.Sequence ends.
    py::testing::exec(
        "import collections.abc\n"
        "class Seconds:\n"
        "    def __init__(self, value):\n"
        "        self.value = value\n"
        "    def total_seconds(self):\n"
        "        return self.value\n"
        "class Keys(collections.abc.Sequence):\n"
        "    def __len__(self):\n"
        "        return 2\n"
        "    def __getitem__(self, i):\n"
        "        if i >= 2:\n"
        "            raise IndexError(i)\n"
        "        return 'xy'[i]\n");
  }
};

// The variable exists so that the registration runs during static initialization, before the tests
// start. googletest takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ConverterEnvironment);

}  // namespace
}  // namespace halyard::lib
