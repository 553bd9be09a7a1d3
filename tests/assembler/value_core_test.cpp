#include "assembler/values/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string Utf8(const TString& s) {
    return s.Utf8Text();
}

std::string Text(const TValue& v) {
    TString s;
    v.GetString(s);
    return Utf8(s);
}

std::vector<uint8_t> Bytes(const TBuffer& b) {
    return std::vector<uint8_t>(b.ConstData(), b.ConstData() + b.Size());
}

std::vector<uint8_t> ByteForm(const TValue& v) {
    TBuffer b;
    v.GetBuffer(b);
    return Bytes(b);
}

TValue Str(const char16_t* s) {
    return TValue(TString(s));
}

TValue Bool(uint8_t b) {
    TValue v;
    v.SetBoolByte(b);
    return v;
}

TEST(ValueCore, ClassFollowsTypeAndStrictFlag) {
    TValue v;
    EXPECT_STREQ(v.ClassName(), "TValue");
    v.SetInt(7);
    v.SetType(TValue::kInt, true);
    EXPECT_STREQ(v.ClassName(), "TValueLongStrict");
    EXPECT_EQ(v.GetInt(), 7); // strictness alone keeps the payload
    v.SetType(TValue::kString, nullptr);
    EXPECT_STREQ(v.ClassName(), "TValueStringStrict");
    EXPECT_EQ(Text(v), "");
    v.SetType(TValue::kUndefined, true);
    EXPECT_STREQ(v.ClassName(), "TValue");
    EXPECT_TRUE(v.Strict());
}

TEST(ValueCore, StrictStringKeepsTypeWhilePlainOneChangesIt) {
    TValue strict;
    strict.SetType(TValue::kString, true);
    strict.SetInt(5);
    EXPECT_EQ(strict.GetType(), TValue::kString);
    EXPECT_EQ(Text(strict), "5");
    TValue plain(TString(u"x"));
    plain.SetInt(5);
    EXPECT_EQ(plain.GetType(), TValue::kInt);
}

TEST(ValueCore, AssignUndefinedToIntDependsOnStrictness) {
    TValue plain(int32_t{3});
    plain.Assign(TValue());
    EXPECT_EQ(plain.GetType(), TValue::kUndefined);
    TValue strict(int32_t{3});
    strict.SetType(TValue::kInt, true);
    strict.Assign(TValue());
    EXPECT_EQ(strict.GetType(), TValue::kInt);
    EXPECT_EQ(strict.GetInt(), 0);
    EXPECT_FALSE(strict.IsValid());
}

TEST(ValueCore, CopiesShareTheStringBlock) {
    TValue a(TString(u"shared text"));
    {
        TValue b(a);
        TValue c;
        c = b;
        EXPECT_EQ(Text(c), "shared text");
    }
    EXPECT_EQ(Text(a), "shared text");
    a = a;
    EXPECT_EQ(Text(a), "shared text");
}

TEST(ValueCore, NullIsOnlyTheFailedLookup) {
    TValue fresh;
    EXPECT_FALSE(fresh.IsNull());
    TValue array = TValue::WithCount(1);
    EXPECT_TRUE(array.Find(TValue(int32_t{3})).IsNull());
    EXPECT_TRUE(fresh.Find(TValue(int32_t{0})).IsNull());
}

TEST(ValueCore, ReferencesForwardAndFlatten) {
    TValue target(TString(u"abc"));
    TValue ref;
    ref.SetReference(target);
    EXPECT_EQ(ref.GetType(), TValue::kString);
    EXPECT_STREQ(ref.ClassName(), "TValueRefStrict");
    TValue ref2;
    ref2.SetReference(ref);
    EXPECT_EQ(ref2.PTarget(), &target);

    // A strict reference writes through; a plain one becomes the value itself.
    TValue number(int32_t{1});
    TValue strictRef;
    strictRef.SetReference(number);
    TValue& r = strictRef.SetInt(5);
    EXPECT_EQ(&r, &number);
    EXPECT_EQ(number.GetInt(), 5);
    TValue plainRef;
    plainRef.SetReference(number);
    plainRef.SetType(TValue::kReference, false);
    plainRef.SetInt(9);
    EXPECT_EQ(plainRef.GetType(), TValue::kInt);
    EXPECT_EQ(number.GetInt(), 5);

    ref.Detach();
    EXPECT_EQ(ref.RawType(), TValue::kString);
    EXPECT_EQ(Text(ref), "abc");

    TBuffer out;
    TValue three(int32_t{3});
    TValue r3;
    r3.ReferTo(&three);
    r3.WriteBinary(out);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{2, 0, 0, 0, 3}));
}

TEST(ValueCore, ConvertToArrayWithoutListIsAnError) {
    TValue v(int32_t{4});
    v.ConvertTo(TValue::kArray);
    EXPECT_EQ(v.GetType(), TValue::kArray);
    EXPECT_TRUE(v.Error());
    EXPECT_EQ(v.Count(), 0);
}

// Getter conversions of the scalar kinds, from the worked values.
struct tGetCase {
    const char* name;
    std::function<TValue()> make;
    std::function<void(const TValue&)> check;
};

TEST(ValueScalar, GettersConvertByTheTable) {
    const std::vector<tGetCase> cases = {
        {"blank 42abc", [] { return Str(u" 42abc"); },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), 42);
             EXPECT_DOUBLE_EQ(v.GetFloat(), 42.0);
         }},
        {"letters", [] { return Str(u"abc"); }, [](const TValue& v) { EXPECT_EQ(v.GetInt(), 0); }},
        {"absent string",
         [] {
             TValue v;
             v.SetType(TValue::kString, nullptr);
             return v;
         },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), 0);
             EXPECT_FALSE(v.GetBool());
         }},
        {"-1 as uint", [] { return Str(u"-1"); },
         [](const TValue& v) { EXPECT_EQ(v.GetUInt(), 4294967295u); }},
        {"clamped texts", [] { return Str(u"4294967296"); },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), 2147483647);
             EXPECT_EQ(v.GetUInt(), 4294967295u);
         }},
        {"uint max", [] { return TValue(uint32_t{4294967295u}); },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), -1);
             EXPECT_DOUBLE_EQ(v.GetFloat(), 4294967295.0);
             EXPECT_EQ(v.GetInt64(), 4294967295);
         }},
        {"int64 2^32", [] { return TValue(int64_t{4294967296}); },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), 0);
             EXPECT_TRUE(v.GetBool());
         }},
        {"float 1e30", [] { return TValue(1e30); },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), INT32_MIN);
             EXPECT_EQ(Text(v).size(), 31u);
         }},
        {"float -0.5", [] { return TValue(-0.5); },
         [](const TValue& v) { EXPECT_EQ(v.GetInt(), 0); }},
        {"float -1", [] { return TValue(-1.0); },
         [](const TValue& v) { EXPECT_EQ(v.GetUInt(), 4294967295u); }},
        {"nudge", [] { return TValue(2.9999999999); },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), 3);
             EXPECT_EQ(v.GetInt64(), 2);
         }},
        {"negative nudge", [] { return TValue(-2.9999999999); },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), -3);
             EXPECT_EQ(v.GetInt64(), -2);
         }},
        {"NaN", [] { return TValue(std::nan("")); },
         [](const TValue& v) {
             EXPECT_TRUE(v.GetBool());
             EXPECT_EQ(v.GetInt(), INT32_MIN);
             EXPECT_FALSE(v.IsEmpty());
         }},
        {"bool byte 2", [] { return Bool(2); },
         [](const TValue& v) {
             EXPECT_EQ(v.GetInt(), 2);
             EXPECT_TRUE(v.GetBool());
             EXPECT_EQ(Text(v), "2");
         }},
        {"int bytes", [] { return TValue(int32_t{16909060}); },
         [](const TValue& v) {
             EXPECT_EQ(ByteForm(v), (std::vector<uint8_t>{1, 2, 3, 4}));
         }},
        {"float bytes", [] { return TValue(1.0); },
         [](const TValue& v) {
             EXPECT_EQ(ByteForm(v), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
         }},
        {"string bytes", [] { return Str(u"A"); },
         [](const TValue& v) {
             EXPECT_EQ(ByteForm(v), (std::vector<uint8_t>{0xFF, 0xFE, 0x41, 0}));
         }},
        {"uint text", [] { return TValue(uint32_t{4000000000u}); },
         [](const TValue& v) { EXPECT_EQ(Text(v), "4000000000"); }},
        {"int64 text", [] { return TValue(int64_t{-9000000000}); },
         [](const TValue& v) { EXPECT_EQ(Text(v), "-9000000000"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.make());
    }
}

TValue StrictOf(int type) {
    TValue v;
    v.SetType(type, true);
    return v;
}

TEST(ValueScalar, StrictSettersConvertIntoTheirType) {
    struct tCase {
        const char* name;
        int type;
        std::function<void(TValue&)> set;
        std::function<void(const TValue&)> check;
    };
    const std::vector<tCase> cases = {
        {"string from float", TValue::kString, [](TValue& v) { v.SetFloat(1.5); },
         [](const TValue& v) { EXPECT_EQ(Text(v), "1.500000"); }},
        {"string from bool", TValue::kString, [](TValue& v) { v.SetBool(true); },
         [](const TValue& v) { EXPECT_EQ(Text(v), "1"); }},
        {"string from buffer", TValue::kString,
         [](TValue& v) {
             v.SetStringValue(TString(u"x"));
             v.SetBuffer(TBuffer("ab", 2));
         },
         [](const TValue& v) { EXPECT_EQ(Text(v), ""); }},
        {"date from 0", TValue::kDate, [](TValue& v) { v.SetInt(0); },
         [](const TValue& v) { EXPECT_TRUE(v.IsEmpty()); }},
        {"bool from text 0", TValue::kBool, [](TValue& v) { v.SetString(u"0"); },
         [](const TValue& v) { EXPECT_FALSE(v.GetBool()); }},
        {"bool from letters", TValue::kBool, [](TValue& v) { v.SetString(u"abc"); },
         [](const TValue& v) { EXPECT_FALSE(v.GetBool()); }},
        {"bool from 7", TValue::kBool, [](TValue& v) { v.SetString(u"7"); },
         [](const TValue& v) { EXPECT_TRUE(v.GetBool()); }},
        {"int from float has no nudge", TValue::kInt, [](TValue& v) { v.SetFloat(2.9999999999); },
         [](const TValue& v) { EXPECT_EQ(v.GetInt(), 2); }},
        {"int from NaN", TValue::kInt, [](TValue& v) { v.SetFloat(std::nan("")); },
         [](const TValue& v) { EXPECT_EQ(v.GetInt(), INT32_MIN); }},
        {"uint from int", TValue::kUInt, [](TValue& v) { v.SetInt(-1); },
         [](const TValue& v) { EXPECT_EQ(v.GetUInt(), 4294967295u); }},
        {"int64 from uint", TValue::kInt64, [](TValue& v) { v.SetUInt(4294967295u); },
         [](const TValue& v) { EXPECT_EQ(v.GetInt64(), 4294967295); }},
        {"float from text", TValue::kFloat, [](TValue& v) { v.SetString(u"2.25"); },
         [](const TValue& v) { EXPECT_DOUBLE_EQ(v.GetFloat(), 2.25); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TValue v = StrictOf(c.type);
        c.set(v);
        EXPECT_EQ(v.GetType(), c.type);
        c.check(v);
    }
}

TEST(ValueScalar, StrictAssignUsesTheSourceGetterAndMarksInvalidSources) {
    TValue v = StrictOf(TValue::kInt);
    v.Assign(TValue(2.9999999999));
    EXPECT_EQ(v.GetInt(), 3); // through the nudged getter, unlike SetFloat
    EXPECT_TRUE(v.IsValid());
    TValue bad(int32_t{1});
    bad.SetError(true);
    v.Assign(bad);
    EXPECT_FALSE(v.IsValid());
}

// ---------------------------------------------------------------------------------------
// Operators.

TValue Arr(std::initializer_list<TValue> items) {
    TValue a = TValue::WithCount(0);
    int i = 0;
    for (const TValue& v : items)
        a.ItemAt(i++) = v;
    return a;
}

TDateTime SomeDate() {
    return TDateTime(TDateTime::kDay2000, 3600000, TDateTime::kUtc);
}

TEST(ValueOperators, ArithmeticByTheNumberRule) {
    struct tCase {
        const char* name;
        TValue result;
        int type;
        std::string text;
    };
    const TValue dt(SomeDate());
    const std::vector<tCase> cases = {
        {"int+uint", TValue::Add(TValue(int32_t{2}), TValue(uint32_t{3})), TValue::kInt, "5"},
        {"bool+bool", TValue::Add(Bool(1), Bool(1)), TValue::kUInt, "2"},
        {"int+float", TValue::Add(TValue(int32_t{1}), TValue(0.5)), TValue::kFloat, "1.500000"},
        {"int64+int", TValue::Add(TValue(int64_t{1}), TValue(int32_t{1})), TValue::kInt64, "2"},
        {"int wraps", TValue::Add(TValue(int32_t{2147483647}), TValue(int32_t{1})), TValue::kInt,
         "-2147483648"},
        {"abc+5", TValue::Add(Str(u"abc"), TValue(int32_t{5})), TValue::kString, "abc5"},
        {"5+abc", TValue::Add(TValue(int32_t{5}), Str(u"abc")), TValue::kString, "5abc"},
        {"buffer+string", TValue::Add(TValue(TBuffer("hi", 2)), Str(u"!")), TValue::kString, "hi!"},
        {"7/2", TValue::Divide(TValue(int32_t{7}), TValue(int32_t{2})), TValue::kFloat, "3.500000"},
        {"8/2", TValue::Divide(TValue(int32_t{8}), TValue(int32_t{2})), TValue::kInt, "4"},
        {"uint max / 1", TValue::Divide(TValue(uint32_t{4294967295u}), TValue(uint32_t{1})),
         TValue::kUInt, "4294967295"},
        {"1.0/0", TValue::Divide(TValue(1.0), TValue(int32_t{0})), TValue::kFloat, "inf"},
        {"min/-1", TValue::Divide(TValue(int32_t{INT32_MIN}), TValue(int32_t{-1})), TValue::kFloat,
         "2147483648.000000"},
        {"3*4", TValue::Multiply(TValue(int32_t{3}), TValue(int32_t{4})), TValue::kInt, "12"},
        {"0-1", TValue::Subtract(TValue(int32_t{0}), TValue(int32_t{1})), TValue::kInt, "-1"},
        {"date+true", TValue::Add(dt, Bool(1)), TValue::kUndefined, ""},
        {"string-string", TValue::Subtract(Str(u"a"), Str(u"b")), TValue::kUndefined, ""},
        {"2*[1,2]", TValue::Multiply(TValue(int32_t{2}), Arr({TValue(int32_t{1})})),
         TValue::kUndefined, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.GetType(), c.type);
        EXPECT_EQ(Text(c.result), c.text);
        EXPECT_FALSE(c.result.Strict());
    }
}

TEST(ValueOperators, DatesMoveBySeconds) {
    const TValue dt(SomeDate());
    TDateTime t;
    TValue::Add(dt, TValue(int32_t{60})).GetDateTime(t);
    EXPECT_EQ(t.time, 3600000u + 60000u);
    TValue::Add(TValue(int32_t{60}), dt).GetDateTime(t);
    EXPECT_EQ(t.time, 3600000u + 60000u);
    TValue::Subtract(TValue(int32_t{60}), dt).GetDateTime(t);
    EXPECT_EQ(t.time, 3600000u - 60000u);
}

TEST(ValueOperators, ArraysCombineElementWise) {
    const TValue a = Arr({TValue(int32_t{1}), TValue(int32_t{2}), TValue(int32_t{3})});
    EXPECT_EQ(Text(TValue::Multiply(a, TValue(int32_t{2}))), "2,4,6");
    const TValue pair =
        TValue::Add(Arr({TValue(int32_t{1}), TValue(int32_t{2})}), Arr({TValue(int32_t{10})}));
    ASSERT_EQ(pair.Count(), 2);
    EXPECT_EQ(pair.FindAt(0).GetInt(), 11);
    EXPECT_EQ(pair.FindAt(1).GetType(), TValue::kUndefined);
    const TValue empty = TValue::Add(TValue::WithCount(0), TValue(int32_t{1}));
    EXPECT_EQ(empty.GetType(), TValue::kArray);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_TRUE(empty.Error());
}

TEST(ValueOperators, Comparisons) {
    struct tCase {
        TValue a, b;
        bool equal, less, greater;
    };
    const std::vector<tCase> cases = {
        {TValue(int32_t{5}), Str(u"5"), true, false, false},
        {Str(u"5"), TValue(int32_t{5}), true, false, false},
        {Str(u"ABC"), Str(u"abc"), true, false, false},
        {Str(u"abc"), Str(u"ABD"), false, true, false},
        {Str(u""), Str(u""), false, false, false},
        {TValue(), TValue(), false, false, false},
        {TValue(uint32_t{4294967295u}), TValue(uint32_t{1}), false, false, true},
        {TValue(int32_t{-1}), TValue(int32_t{1}), false, true, false},
        {TValue(std::nan("")), TValue(std::nan("")), false, false, false},
        {Arr({}), Arr({}), true, false, false},
        {Arr({TValue(int32_t{1})}), TValue(int32_t{2}), false, false, false},
        {TValue(TBuffer("ab", 2)), TValue(TBuffer("ab", 2)), true, false, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(c.a.Equals(c.b), c.equal);
        EXPECT_EQ(c.a.Less(c.b), c.less);
        EXPECT_EQ(c.b.Less(c.a), c.greater);
    }
}

// ---------------------------------------------------------------------------------------
// Binary form.

TEST(ValueBinary, WritesTheDocumentedBytes) {
    struct tCase {
        const char* name;
        TValue value;
        std::vector<uint8_t> bytes;
    };
    const std::vector<tCase> cases = {
        {"int 1", TValue(int32_t{1}), {2, 0, 0, 0, 1}},
        {"int64 1", TValue(int64_t{1}), {4, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"float 1", TValue(1.0), {5, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"true", Bool(1), {1, 1}},
        {"undefined", TValue(), {0}},
        {"A", Str(u"A"), {6, 4, 0, 0, 0, 0xFF, 0xFE, 0x41, 0}},
        {"empty string", Str(u""), {6, 0, 0, 0, 0}},
        {"date", TValue(TDateTime(1, 2, -1)), {7, 0, 0, 0, 1, 0, 0, 0, 2, 0xFF, 0, 0, 0}},
        {"[5]", Arr({TValue(int32_t{5})}), {10, 1, 0, 0, 0, 6, 0, 0, 0, 0, 2, 0, 0, 0, 5}},
        {"buffer", TValue(TBuffer("\x01\x02", 2)), {11, 2, 0, 0, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBuffer out;
        c.value.WriteBinary(out);
        EXPECT_EQ(Bytes(out), c.bytes);
        // And back: the round trip gives an equal value of the same type.
        TValue back;
        EXPECT_EQ(back.ReadBinary(out, 0), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(back.GetType(), c.value.GetType());
        TBuffer again;
        back.WriteBinary(again);
        EXPECT_EQ(Bytes(again), c.bytes);
    }
}

TEST(ValueBinary, ReadingRefusesMalformedInput) {
    struct tCase {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    };
    const std::vector<tCase> cases = {
        {"int", {2, 0, 0, 0, 7}, 5},
        {"cut int", {2, 0, 0}, -1},
        {"reference byte skipped", {9, 2, 0, 0, 0, 7}, 6},
        {"high byte skipped", {0x80, 1, 1}, 3},
        {"empty", {}, -1},
        {"buffer past end", {11, 5, 0, 0, 0, 1}, -1},
        {"buffer count wraps", {11, 0xFF, 0xFF, 0xFF, 0xFF, 1}, -1},
        {"string count wraps", {6, 0xFD, 0xFF, 0xFF, 0xFF, 1, 2, 3}, -1},
        {"array count huge", {10, 0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0, 0, 0}, -1},
        {"array second cut",
         {10, 2, 0, 0, 0, 6, 0, 0, 0, 0, 2, 0, 0, 0, 5, 6, 0, 0, 0, 0, 2, 0},
         -1},
        {"only skipped bytes", {9, 9, 9}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TBuffer in(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        TValue v;
        EXPECT_EQ(v.ReadBinary(in, 0), c.result);
        if (std::string(c.name) == "int") {
            EXPECT_EQ(v.GetInt(), 7);
        }
        if (std::string(c.name) == "array second cut") {
            EXPECT_EQ(v.Count(), 1);
            EXPECT_EQ(v.FindAt(0).GetInt(), 5);
        }
    }
    TValue v;
    EXPECT_EQ(v.ReadBinary(TBuffer("\x02\0\0\0\x07", 5), -1), -1);
}

TEST(ValueBinary, DeepNestingIsRefused) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 10000; ++i) {
        const uint8_t level[] = {10, 1, 0, 0, 0, 6, 0, 0, 0, 0};
        bytes.insert(bytes.end(), level, level + sizeof level);
    }
    bytes.push_back(0);
    const TBuffer in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    TValue v;
    EXPECT_EQ(v.ReadBinary(in, 0), -1);
}

// ---------------------------------------------------------------------------------------
// List and arrays.

TString N(const char16_t* s) {
    return TString(s);
}

TEST(NamedValueList, SortedInsertionAndReplacement) {
    TNamedValueList* list = TNamedValueList::Create(nullptr);
    list->AddRef();
    list->SetByName(TNamedValue(TValue(int32_t{1}), N(u"B")));
    list->SetByName(TNamedValue(TValue(int32_t{2}), N(u"a")));
    EXPECT_EQ(Utf8(list->At(0).name), "a");
    EXPECT_EQ(Utf8(list->At(1).name), "B");
    EXPECT_EQ(list->SetByName(TNamedValue(TValue(int32_t{3}), N(u"b"))), 1);
    EXPECT_EQ(Utf8(list->At(1).name), "b");
    EXPECT_EQ(list->At(1).value.GetInt(), 3);
    // An unnamed key sorts before all names.
    EXPECT_EQ(list->SetByName(TNamedValue(TValue(int32_t{4}))), 0);
    EXPECT_EQ(list->Count(), 3);
    TNamedValueList::Release(list);
}

TEST(NamedValueList, StorageGrowsByTensAndReusesFreedRecords) {
    TNamedValueList* list = TNamedValueList::Create(nullptr);
    list->AddRef();
    int found = 0;
    EXPECT_EQ(list->FindInsertPos(-1, TNamedValue(TValue(), N(u"x")), found), 0);
    EXPECT_EQ(found, -1);
    for (int i = 0; i < 10; ++i)
        list->Append(TNamedValue(TValue(int32_t{i})));
    EXPECT_EQ(list->Room(), 10u);
    list->Append(TNamedValue(TValue(int32_t{10})));
    EXPECT_EQ(list->Room(), 20u);
    for (int i = 11; i < 21; ++i)
        list->Append(TNamedValue(TValue(int32_t{i})));
    EXPECT_EQ(list->Room(), 30u);
    list->RemoveAt(3);
    list->Append(TNamedValue(TValue(int32_t{99})));
    EXPECT_EQ(list->RecordOf(list->Count() - 1), 3);
    for (int i = 0; i < list->Count(); ++i)
        for (int j = i + 1; j < list->Count(); ++j)
            EXPECT_NE(list->RecordOf(i), list->RecordOf(j));
    list->RemoveAt(0);
    TNamedValueList* copy = TNamedValueList::Create(list);
    copy->AddRef();
    for (int i = 0; i < copy->Count(); ++i) {
        EXPECT_EQ(copy->RecordOf(i), i);
        EXPECT_EQ(copy->At(i).value.GetInt(), list->At(i).value.GetInt());
    }
    copy->RemoveRange(0, copy->Count());
    EXPECT_EQ(copy->Count(), 0);
    EXPECT_EQ(copy->Room(), 30u);
    copy->Reset();
    EXPECT_EQ(copy->Room(), 10u);
    copy->Reserve(25);
    EXPECT_EQ(copy->Room(), 30u);
    copy->Reserve(8);
    EXPECT_EQ(copy->Room(), 30u);
    TNamedValueList::Release(copy);
    list->AddRef();
    TNamedValueList::Release(list);
    EXPECT_EQ(list->UseCount(), 1);
    TNamedValueList::Release(list);
}

TEST(ValueArray, ElementAccessByPositionNameAndPath) {
    TValue a = TValue::WithCount(0);
    EXPECT_TRUE(a.ItemAt(5).IsNull());
    EXPECT_EQ(a.Count(), 0);
    a.ItemAt(0);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_FALSE(a.Error());

    TValue named = TValue::WithCount(0);
    named.Item(Str(u"a")).SetInt(1);
    named.Item(Str(u"c")).SetInt(3);
    named.Item(Str(u"b")).SetInt(2);
    EXPECT_EQ(Text(named), "a:1,b:2,c:3");
    EXPECT_EQ(named.Item(Str(u"B")).GetInt(), 2);

    const TValue three = Arr({Str(u"x"), Str(u"y"), Str(u"z")});
    EXPECT_TRUE(three.Find(Str(u"1")).IsNull());
    EXPECT_EQ(Text(three.Find(TValue(int32_t{1}))), "y");

    TValue nested = TValue::WithCount(0);
    nested.ItemAt(0) = named;
    const TValue path = Arr({TValue(int32_t{0}), Str(u"c")});
    EXPECT_EQ(nested.Find(path).GetInt(), 3);
    EXPECT_EQ(&nested.Find(TValue::WithCount(0)), &nested);
}

TEST(ValueArray, GettersTextAndPackedForms) {
    EXPECT_EQ(Arr({TValue(int32_t{7})}).GetInt(), 7);
    EXPECT_EQ(Arr({TValue(int32_t{7}), TValue(int32_t{8})}).GetInt(), 0);
    EXPECT_EQ(TValue::WithCount(0).GetInt(), 0);
    EXPECT_TRUE(Arr({TValue(int32_t{7})}).IsEmpty());

    TValue mixed = TValue::WithCount(0);
    mixed.Item(Str(u"a")).SetInt(1);
    mixed.ItemAt(1).SetInt(2);
    TValue& b = mixed.Item(Str(u"b"));
    b = Arr({Str(u"x"), Str(u"y")});
    EXPECT_EQ(Text(mixed), "a:1,2,b:(x,y)");
    EXPECT_EQ(Text(Arr({Str(u""), Str(u""), Str(u"b")})), "b");
    EXPECT_EQ(Text(Arr({Str(u"a"), Str(u""), Str(u"b")})), "a,,b");

    EXPECT_EQ(ByteForm(Arr({Bool(1), TValue(int32_t{1}), Str(u"A")})),
              (std::vector<uint8_t>{1, 0, 0, 0, 1, 0xFF, 0xFE, 0x41, 0}));
    EXPECT_EQ(ByteForm(Arr({TValue(1.0)})), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(ValueArray, StrictArrayStaysAnArray) {
    TValue s = StrictOf(TValue::kArray);
    s.Item(Str(u"a")).SetInt(1);
    s.Item(Str(u"b")).SetInt(2);
    s.Assign(TValue(int32_t{5}));
    ASSERT_EQ(s.Count(), 1);
    EXPECT_EQ(s.FindAt(0).GetInt(), 5);
    EXPECT_TRUE(s.IsValid());
    s.SetInt(9);
    EXPECT_EQ(s.GetType(), TValue::kArray);
    EXPECT_EQ(s.FindAt(0).GetInt(), 5);
    const TValue other = Arr({TValue(int32_t{1}), TValue(int32_t{2})});
    s.Assign(other);
    EXPECT_EQ(s.PList(), other.PList());
}

TEST(ValueArray, CopyOnWrite) {
    TValue a = Arr({TValue(int32_t{1})});
    TValue b(a);
    EXPECT_EQ(a.PList(), b.PList());
    b.ItemAt(0).SetInt(2);
    EXPECT_NE(a.PList(), b.PList());
    EXPECT_EQ(a.FindAt(0).GetInt(), 1);
    EXPECT_EQ(b.FindAt(0).GetInt(), 2);
}

TEST(ValueArray, SelfContainingListHasNoForms) {
    TValue a = Arr({TValue(int32_t{1})});
    TValue& slot = a.ItemAt(1);
    slot = a; // the list now holds itself
    EXPECT_EQ(Text(a), "");
    EXPECT_EQ(ByteForm(a), std::vector<uint8_t>{});
    TBuffer out;
    a.WriteBinary(out);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{10, 0, 0, 0, 0}));
    a.PList()->At(1).value.SetUndefined(); // break the cycle so that the list is freed
}

// ---------------------------------------------------------------------------------------
// Buffers and text forms.

TValue Buf(std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> v(bytes);
    return TValue(TBuffer(v.data(), static_cast<uint32_t>(v.size())));
}

TEST(ValueBuffer, NumbersAndTextFromBytes) {
    EXPECT_EQ(Buf({0, 0, 1, 0}).GetInt(), 256);
    EXPECT_EQ(Buf({0xFF, 0xFF, 0xFF, 0xFE}).GetInt(), -2);
    EXPECT_EQ(Buf({1, 2, 3}).GetInt(), 0);
    EXPECT_DOUBLE_EQ(Buf({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}).GetFloat(), 1.0);
    EXPECT_DOUBLE_EQ(Buf({0, 0, 0, 0, 0, 0, 0xF0}).GetFloat(), 0.0);
    TDateTime t;
    Buf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}).GetDateTime(t);
    EXPECT_EQ(t.day, 0u);
    EXPECT_EQ(t.time, TDateTime::kNoTime);
    EXPECT_FALSE(Buf({0, 1}).GetBool());
    EXPECT_FALSE(Buf({}).GetBool());

    struct tCase {
        TValue bytes;
        std::string text;
    };
    const std::vector<tCase> texts = {
        {Buf({0xFF, 0xFE, 0x41, 0, 0x42, 0}), "AB"},
        {Buf({0xFF, 0xFE, 0x41, 0, 0x42}), "A"},
        {Buf({0xEF, 0xBB, 0xBF, 0x41}), "A"},
        {Buf({0xEF, 0xBB, 0xBF}), "\xEF\xBB\xBF"},
        {Buf({0x41, 0x42}), "AB"},
        {Buf({0x41, 0, 0x42}), "A"},
        {Buf({0xEF, 0xBB, 0xBF, 0xC3}), ""},
    };
    for (const auto& c : texts)
        EXPECT_EQ(Text(c.bytes), c.text);
    EXPECT_EQ(ByteForm(Str(u"AB")), (std::vector<uint8_t>{0xFF, 0xFE, 0x41, 0, 0x42, 0}));
    EXPECT_EQ(ByteForm(Str(u"")), (std::vector<uint8_t>{0xFF, 0xFE}));

    const TValue arr = [] {
        TValue v = Buf({1, 0xFF});
        v.ConvertTo(TValue::kArray);
        return v;
    }();
    ASSERT_EQ(arr.Count(), 2);
    EXPECT_EQ(arr.FindAt(0).GetInt(), 1);
    EXPECT_EQ(arr.FindAt(1).GetInt(), -1);
}

TEST(ValueBuffer, StrictBufferKeepsBytesAndTurnsIntoTextOnText) {
    TValue b = Buf({1, 2});
    b.SetType(TValue::kBuffer, true);
    b.SetInt(5);
    EXPECT_EQ(ByteForm(b), (std::vector<uint8_t>{1, 2}));
    b.SetString(u"AB");
    EXPECT_STREQ(b.ClassName(), "TValueStringStrict");
    EXPECT_EQ(Text(b), "AB");
}

TEST(ValueBuffer, KeyValueListsFromText) {
    struct tCase {
        const char16_t* text;
        std::string form; // the array's own text form
        int count;
    };
    const std::vector<tCase> cases = {
        {u"b:2,a:1,c", "a:1,b:2,c", 3},
        {u"a:1,A:2", "A:2", 1},
        {u",x,", "x", 2},
        {u"k:a:b", "k:a:b", 1},
        {u" a : 1", " a : 1", 1},
        {u"x,:y", "y", 1},
        {u"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(TString(c.text)));
        TValue v = Str(c.text);
        v.ConvertTo(TValue::kArray);
        EXPECT_EQ(v.Count(), c.count);
        EXPECT_EQ(Text(v), c.form);
    }
}

// ---------------------------------------------------------------------------------------
// Objects.

class TTestObject : public IScriptObject {
public:
    int refs = 0;
    bool answerRequests = false;
    TValue content{int32_t{42}};
    TValue lastSet;
    int clones = 0;

    void DefaultValue(TValue& out) override { out = content; }
    const char16_t* TypeName() override { return u"Thing"; }
    void SetValue(const TValue& value) override { lastSet = value; }
    bool Request(uint32_t code, const TValue& in, TValue& out) override {
        if (!answerRequests) return false;
        if (code == kMember) {
            out = in;
            return true;
        }
        if (code == 0x2B) {
            out = TValue(int32_t{1000});
            return true;
        }
        return false;
    }
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    int UseCount() override { return refs; }
    IScriptObject* Clone() override {
        ++clones;
        return &cloneTarget();
    }
    static TTestObject& cloneTarget() {
        static TTestObject clone;
        return clone;
    }
};

TEST(ValueObject, ConversionsAskTheObject) {
    TTestObject o;
    {
        TValue v(&o, TString());
        EXPECT_EQ(o.refs, 1);
        TString name;
        v.GetTypeName(name);
        EXPECT_EQ(Utf8(name), "Thing");
        EXPECT_EQ(v.GetInt(), 42);
        EXPECT_TRUE(v.Find(Str(u"n")).IsNull());
        o.content = Arr({TValue(int32_t{5})});
        EXPECT_EQ(v.Find(TValue(int32_t{0})).GetInt(), 5);
        EXPECT_EQ(v.Count(), 1);
        EXPECT_TRUE(v.ItemAt(0).IsNull());

        o.answerRequests = true;
        const TValue& first = v.Find(Str(u"a"));
        EXPECT_EQ(Text(first), "a");
        v.Find(Str(u"b"));
        EXPECT_EQ(Text(first), "b"); // the shared result shows the latest answer
        EXPECT_EQ(TValue::Add(v, TValue(int32_t{1})).GetInt(), 1000);

        TValue strict(v);
        strict.SetType(TValue::kObject, true);
        strict.SetInt(5);
        EXPECT_EQ(o.lastSet.GetInt(), 5);
        EXPECT_TRUE(strict.HasObject());

        TValue ref;
        ref.SetReference(v);
        EXPECT_EQ(ref.RawType(), TValue::kObject); // shared, not referred to
        TValue ref2;
        ref2.ReferTo(&v);
        EXPECT_EQ(ref2.RawType(), TValue::kReference);
        TString refName;
        ref2.GetTypeName(refName);
        EXPECT_TRUE(refName.IsEmpty());

        TBuffer out;
        v.WriteBinary(out);
        TValue back;
        EXPECT_EQ(back.ReadBinary(out, 0), static_cast<int>(out.Size()));
        EXPECT_EQ(back.GetType(), TValue::kObject);
        EXPECT_FALSE(back.HasObject());
        EXPECT_EQ(back.GetInt(), 0);
        EXPECT_TRUE(back.IsEmpty());

        const int before = o.refs;
        v.Detach();
        EXPECT_EQ(o.clones, 1);
        EXPECT_EQ(o.refs, before - 1);
        TValue::SharedResult().SetUndefined();
    }
    EXPECT_EQ(o.refs, 0);
}

} // namespace

namespace {

// The result type of every operator for every pair of kinds: rows are the left operand,
// columns the right, in the order undefined, bool, int, uint, int64, float, string, date,
// array, buffer. Letters: u undefined, b bool, i int, w uint, l int64, f float, s string,
// d date, a array, x buffer.
std::vector<TValue> Kinds() {
    return {
        TValue(),    Bool(1),   TValue(int32_t{2}), TValue(uint32_t{2}),       TValue(int64_t{2}),
        TValue(2.0), Str(u"2"), TValue(SomeDate()), Arr({TValue(int32_t{2})}), Buf({2})};
}

char Letter(int type) {
    const char letters[] = "ubiwlfsdoraX";
    return type == TValue::kBuffer ? 'x' : letters[type];
}

TEST(ValueOperators, ResultKindOfEveryPair) {
    const char* add[] = {"uuuuuusuuu", "uwiwlfsuuu", "uiiilfsduu", "uwiwlfsduu", "ullllfsduu",
                         "ufffffsduu", "ssssssssss", "uuddddsuuu", "aaaaaaaaaa", "uuuuuusuux"};
    const char* sub[] = {"uuuuuuuuuu", "uwiwlfuuuu", "uiiilfuduu", "uwiwlfuduu", "ullllfuduu",
                         "ufffffuduu", "uuuuuuuuuu", "uudddduuuu", "aaaaaaaaaa", "uuuuuuuuuu"};
    const char* mul[] = {"uuuuuuuuuu", "uwiwlfuuuu", "uiiilfuuuu", "uwiwlfuuuu", "ullllfuuuu",
                         "ufffffuuuu", "uuuuuuuuuu", "uuuuuuuuuu", "aaaaaaaaaa", "uuuuuuuuuu"};
    // true / 2 is not exact: the quotient is a float.
    const char* div[] = {"uuuuuuuuuu", "uwffffuuuu", "uiiilfuuuu", "uwiwlfuuuu", "ullllfuuuu",
                         "ufffffuuuu", "uuuuuuuuuu", "uuuuuuuuuu", "aaaaaaaaaa", "uuuuuuuuuu"};
    const auto kinds = Kinds();
    struct tOp {
        const char* name;
        TValue (*apply)(const TValue&, const TValue&);
        const char** table;
    };
    const tOp ops[] = {{"add", TValue::Add, add},
                       {"subtract", TValue::Subtract, sub},
                       {"multiply", TValue::Multiply, mul},
                       {"divide", TValue::Divide, div}};
    for (const tOp& op : ops) {
        for (size_t l = 0; l < kinds.size(); ++l) {
            std::string got;
            for (size_t r = 0; r < kinds.size(); ++r)
                got += Letter(op.apply(kinds[l], kinds[r]).GetType());
            EXPECT_EQ(got, op.table[l]) << op.name << " row " << l;
        }
    }
}

} // namespace
