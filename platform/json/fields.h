// One list of a record's fields that drives both reading and writing the record, so the two can
// never name different members.
//
// A record lists its fields in a function template beside it, found by argument-dependent
// lookup, that names each field once, in the order the members are written, with the rule for
// leaving it out when that is not "always written":
//
//   template <class Visitor>
//   void Fields(WordsBlock& record, Visitor& field) {
//     field("words", record.Words);
//     field("confidence", record.Confidence);
//     field("char_list", record.CharList, platform::json::Omit::kWhenNothingInside);
//   }
//
// Decode then reads the record with Decoder::Field for each listed field (the reading rules and
// error texts of decoder.h; the omission rules play no part in reading), and Write and Encode
// write one member per listed field with the writer's rules. Such a record needs no ReadJson or
// WriteJson of its own.
//
// Threading: the adaptors live inside one Decode or Encode call.
#pragma once

#include <string_view>

#include "platform/json/decoder.h"
#include "platform/json/writer.h"

namespace platform::json {

// When a field's member is left out of the written object.
enum class Omit {
  kNever,
  // An empty text, false, zero, an empty vector, nullopt or a null Value (records never are).
  kWhenEmpty,
  // As kWhenEmpty, and also an optional that holds an empty value (a present but empty list).
  kWhenNothingInside,
};

// Reads each listed field from the object the decoder is bound to.
class FieldReader {
 public:
  explicit FieldReader(Decoder& decoder) : decoder_(decoder) {}

  template <class T>
  void operator()(std::string_view name, T& field, Omit = Omit::kNever) {
    decoder_.Field(name, field);
  }

 private:
  Decoder& decoder_;
};

// Writes each listed field as a member of the object the writer has open.
class FieldWriter {
 public:
  explicit FieldWriter(Writer& writer) : writer_(writer) {}

  template <class T>
  void operator()(std::string_view name, const T& field, Omit omit = Omit::kNever) {
    if constexpr (IsOptional<T>::value) {
      if (omit == Omit::kWhenNothingInside) {
        if (field.has_value()) writer_.MemberUnlessEmpty(name, *field);
        return;
      }
    }
    if (omit == Omit::kNever) {
      writer_.Member(name, field);
    } else {
      writer_.MemberUnlessEmpty(name, field);
    }
  }

 private:
  Writer& writer_;
};

template <class T>
concept FieldListedRecord = requires(T& record, FieldReader& reader, FieldWriter& writer) {
  Fields(record, reader);
  Fields(record, writer);
};

template <FieldListedRecord T>
void ReadJson(Decoder& decoder, T& record) {
  FieldReader reader(decoder);
  Fields(record, reader);
}

template <FieldListedRecord T>
void WriteJson(Writer& writer, const T& record) {
  FieldWriter fields(writer);
  // One Fields function serves both directions, so it takes the record as changeable; the
  // writing visitor takes every field by const reference, so nothing is changed through it.
  Fields(const_cast<T&>(record), fields);
}

}  // namespace platform::json
