// Tests of the name ordering: the exact order SortStrings produces (ties
// included), the reversal, the range-stack bound, the handling of counts
// below 1 and the fatal report when the pivot's memory cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/types.h"
#include "tests/support/testing.h"
#include "ordering/ordering.h"
#include "ordering/sortst_tracked.h"

namespace {

// Entries placed after the counted ones; neither routine may touch them.
// They would sort first and would move under a reversal.
const std::string kSentinelTexts[] = {"", "\x01"};
constexpr int kSentinelCount = 2;

// The 12 bytes of a slot holding text: left-aligned, padded with blanks.
std::string SlotOf(const std::string& text) {
    std::string slot = text;
    slot.resize(kNameSlotSize, ' ');
    return slot;
}

// A name list made through the host's own operations: the counted texts
// in their slots, then the sentinels.
struct TestList {
    std::vector<std::string> texts;
    NameList slots{};
    std::vector<std::string> original;  // every slot as made, sentinels included

    explicit TestList(std::vector<std::string> counted) : texts(std::move(counted)) {
        std::vector<std::string> all = texts;
        all.insert(all.end(), std::begin(kSentinelTexts), std::end(kSentinelTexts));
        uint32_t bytesFree = 0;
        EXPECT_TRUE(CreateNameList(slots, static_cast<uint16_t>(all.size()), bytesFree));
        for (size_t p = 1; p <= all.size(); ++p) {
            original.push_back(SlotOf(all[p - 1]));
            PutNameSlot(slots, static_cast<int32_t>(p), original.back().data());
        }
    }
    TestList(const TestList&) = delete;
    TestList& operator=(const TestList&) = delete;
    ~TestList() { ReleaseNameList(slots); }

    NameList& list() { return slots; }
    int16_t count() const { return static_cast<int16_t>(texts.size()); }

    // The slot at position p (from 1), all 12 bytes.
    std::string Slot(int p) const {
        char scratch[kNameSlotSize];
        return std::string(NameSlotAt(slots, p, scratch), kNameSlotSize);
    }
};

TestList MakeList(std::vector<std::string> texts) { return TestList(std::move(texts)); }

// The entry a slot holds: the slot without its trailing blanks.
std::string Text(const std::string& slot) { return slot.substr(0, NameLength(slot.data())); }

std::vector<std::string> CountedTexts(const TestList& names) {
    std::vector<std::string> result;
    for (int p = 1; p <= names.count(); ++p) {
        result.push_back(Text(names.Slot(p)));
    }
    return result;
}

// The counted slots are the original ones rearranged, and the slots beyond
// the count are exactly where they were.
void ExpectExchangedOnly(const TestList& names) {
    const int count = names.count();
    std::vector<std::string> now;
    std::vector<std::string> before;
    for (int p = 1; p <= count; ++p) {
        now.push_back(names.Slot(p));
        before.push_back(names.original[p - 1]);
    }
    std::sort(now.begin(), now.end());
    std::sort(before.begin(), before.end());
    EXPECT_TRUE(now == before) << "the counted entries are not the original ones rearranged";
    for (int s = count + 1; s <= count + kSentinelCount; ++s) {
        EXPECT_EQ(names.Slot(s), names.original[s - 1]) << "entry beyond the count moved";
    }
}

// The sort key as a separate upper-cased copy. std::string compares its
// bytes as unsigned char, a shorter prefix first: the order of names.
std::string Key(const std::string& entry, int16_t caseFlag) {
    std::string key = entry;
    if (caseFlag == 0) {
        for (char& c : key) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 0x20);
            }
        }
    }
    return key;
}

// ---------------------------------------------------------------------------
// Exact order, ties included, for small lists.

struct OrderCase {
    const char* label;
    std::vector<std::string> input;
    int16_t caseFlag;
    std::vector<std::string> sorted;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.label; }

class SortStringsOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SortStringsOrder, ProducesExactOrderAndReversesIt) {
    const OrderCase& c = GetParam();
    TestList names = MakeList(c.input);
    NameList list = names.list();
    const int16_t count = names.count();
    const int16_t caseFlag = c.caseFlag;

    SortStrings(list, count, caseFlag);
    EXPECT_EQ(CountedTexts(names), c.sorted);
    ExpectExchangedOnly(names);

    ReverseStrings(list, count);
    std::vector<std::string> reversed = c.sorted;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(CountedTexts(names), reversed);
    ExpectExchangedOnly(names);
}

const OrderCase kOrderCases[] = {
    {"SingleEntry", {"A"}, 0, {"A"}},
    {"TwoDescending", {"B", "A"}, 0, {"A", "B"}},
    {"TwoDescendingAsStored", {"B", "A"}, 1, {"A", "B"}},
    {"TwoAscending", {"A", "B"}, 0, {"A", "B"}},
    {"TwoAscendingAsStored", {"A", "B"}, 1, {"A", "B"}},
    // Two equal keys that form the whole list are exchanged.
    {"EqualKeysLowerFirst", {"b", "B"}, 0, {"B", "b"}},
    {"EqualKeysUpperFirst", {"B", "b"}, 0, {"b", "B"}},
    {"MixedCaseUpperCasedKeys", {"b", "A", "a", "B"}, 0, {"a", "A", "B", "b"}},
    {"MixedCaseAsStored", {"b", "A", "a", "B"}, 1, {"A", "B", "a", "b"}},
    {"MixedCaseNegativeFlag", {"b", "A", "a", "B"}, -1, {"A", "B", "a", "b"}},
    // 5Fh lies between "Z" and "a": only the upper-cased key puts aX first.
    {"UnderscoreUpperCasedKeys", {"_X", "aX"}, 0, {"aX", "_X"}},
    {"UnderscoreAsStored", {"_X", "aX"}, 1, {"_X", "aX"}},
    {"BracketAndBacktick", {"`", "a", "[", "Z"}, 0, {"a", "Z", "[", "`"}},
    // Bytes from 80h up compare unsigned (after 7Fh) and are never
    // upper-cased: E1h would become C1h and sort before D0h.
    {"HighBytesUpperCasedKeys",
     {"\xE1"
      "b",
      "\xD0", "a\x80", "A\x7F", "~"},
     0,
     {"A\x7F", "a\x80", "~", "\xD0",
      "\xE1"
      "b"}},
    {"HighBytesAsStored",
     {"\xE1"
      "b",
      "\xD0", "a\x80", "A\x7F", "~"},
     1,
     {"A\x7F", "a\x80", "~", "\xD0",
      "\xE1"
      "b"}},
    {"ProperPrefixFirst", {"AB", "A"}, 0, {"A", "AB"}},
    // An entry is its slot without the trailing blanks: "A" is a proper
    // prefix of "A\x01" and of "A\0", although their slots put a byte
    // below the blank where the slot of "A" has its first blank.
    {"PrefixBeforeControlByte", {"A\x01", "A"}, 0, {"A", "A\x01"}},
    {"PrefixBeforeNul",
     {std::string("A\0", 2), "A", std::string("\0", 1)},
     1,
     {std::string("\0", 1), "A", std::string("A\0", 2)}},
    {"ProperPrefixOfUpperCasedKey", {"Ab", "a"}, 0, {"a", "Ab"}},
    {"EmptyEntryFirst", {"B", "", "A"}, 0, {"", "A", "B"}},
    {"EmptyEntryFirstAsStored", {"b", "A", ""}, 1, {"", "A", "b"}},
    {"IdenticalEntries",
     {"X.PKT", "X.PKT", "X.PKT", "X.PKT", "X.PKT"},
     0,
     {"X.PKT", "X.PKT", "X.PKT", "X.PKT", "X.PKT"}},
    {"PacketNames", {"X1.PKT", "X3.PKT", "X2.PKT"}, 0, {"X1.PKT", "X2.PKT", "X3.PKT"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SortStringsOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& param) {
                             return std::string(param.param.label);
                         });

// ---------------------------------------------------------------------------
// Reversal on its own.

struct ReverseCase {
    int16_t count;
    std::vector<std::string> expected;
};

TEST(ReverseStrings, ExchangesPositionsFromBothEnds) {
    const ReverseCase cases[] = {
        {-32768, {"A", "B", "C", "D", "E", "F"}}, {-1, {"A", "B", "C", "D", "E", "F"}},
        {0, {"A", "B", "C", "D", "E", "F"}},      {1, {"A", "B", "C", "D", "E", "F"}},
        {2, {"B", "A", "C", "D", "E", "F"}},      {5, {"E", "D", "C", "B", "A", "F"}},
        {6, {"F", "E", "D", "C", "B", "A"}},
    };
    for (const ReverseCase& c : cases) {
        SCOPED_TRACE(c.count);
        TestList names = MakeList({"A", "B", "C", "D", "E", "F"});
        NameList list = names.list();
        ReverseStrings(list, c.count);
        EXPECT_EQ(CountedTexts(names), c.expected);
        ExpectExchangedOnly(names);
    }
}

// ---------------------------------------------------------------------------
// Random lists: the result against a reference order, and the exact order
// against a direct model of the partition that works on upper-cased copies.

// Partitions exactly as the sort does, with a fresh key copy for every
// comparison and recursion in place of the range stack; the order in which
// disjoint ranges are finished does not change the result.
void ModelSort(std::vector<std::string>& e, int32_t low, int32_t high, int16_t caseFlag) {
    int32_t i = low;
    int32_t j = high;
    const std::string pivot = Key(Text(e[(low + high) / 2 - 1]), caseFlag);
    do {
        while (Key(Text(e[i - 1]), caseFlag) < pivot) {
            ++i;
        }
        while (Key(Text(e[j - 1]), caseFlag) > pivot) {
            --j;
        }
        if (j >= i) {
            std::swap(e[i - 1], e[j - 1]);
            ++i;
            --j;
        }
    } while (j >= i);
    if (low < j) {
        ModelSort(e, low, j, caseFlag);
    }
    if (i < high) {
        ModelSort(e, i, high, caseFlag);
    }
}

// A small alphabet so that equal keys, prefixes, case pairs, the bytes
// between "Z" and "a" and bytes from 80h up all turn up often, and so do
// blanks inside a name and the bytes below and just above the blank, which
// order a slot differently from its trimmed entry. The bytes from 80h up
// include those whose low seven bits are letters (DAh, E1h, FAh). Names
// run to the full slot, so that every word of it takes part.
std::string RandomName(std::mt19937& random) {
    static const char kAlphabet[] = {'a',    'A',    'b',    'B', 'y',    'z',    'Z',    '_',
                                     '`',    '[',    '{',    '.', '\x7F', '\x80', '\xC1', '\xDA',
                                     '\xE1', '\xFA', '\xFF', ' ', '!',    '\0',   '\x01', '\x1F'};
    std::uniform_int_distribution<int> length(0, kNameSlotSize);
    std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 1);
    std::string name;
    for (int n = length(random); n > 0; --n) {
        name.push_back(kAlphabet[pick(random)]);
    }
    return name;
}

// Sorts the texts and checks the result against the reference order and,
// ties included, against the model.
void ExpectExactOrder(const std::vector<std::string>& texts, int16_t caseFlag) {
    TestList names = MakeList(texts);
    NameList list = names.list();
    const int16_t count = names.count();
    SortStrings(list, count, caseFlag);
    ExpectExchangedOnly(names);

    std::vector<std::string> keys;
    std::vector<std::string> referenceKeys;
    for (int p = 1; p <= count; ++p) {
        keys.push_back(Key(Text(names.Slot(p)), caseFlag));
        referenceKeys.push_back(Key(Text(names.original[p - 1]), caseFlag));
    }
    std::sort(referenceKeys.begin(), referenceKeys.end());
    ASSERT_EQ(keys, referenceKeys);

    std::vector<std::string> model(names.original.begin(), names.original.begin() + count);
    ModelSort(model, 1, count, caseFlag);
    for (int p = 1; p <= count; ++p) {
        ASSERT_EQ(names.Slot(p), model[p - 1]) << "position " << p;
    }
}

TEST(SortStrings, RandomListsAreSortedPermutationsInTheExactOrder) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> size(1, 300);
    const int16_t caseFlags[] = {0, 1, -7};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> texts(size(random));
        for (std::string& text : texts) {
            text = RandomName(random);
        }
        const int16_t caseFlag = caseFlags[round % 3];
        SCOPED_TRACE(testing::Message() << "round " << round << ", count " << texts.size() << ", case flag "
                                        << caseFlag);
        ExpectExactOrder(texts, caseFlag);
    }
}

// Lists that a directory gives more often than random ones: already in
// key order (strictly, or with equal keys next to each other), and names
// without a byte from "a" to "z" (nor any other the fold might take for
// one), in any order. The sort may take shorter ways for them; the order,
// ties included, stays the model's.
TEST(SortStrings, ListsInOrderOrWithoutLowerCaseKeepTheExactOrder) {
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> size(1, 300);
    const int16_t caseFlags[] = {0, 1};
    enum class Shape { Shuffled, InOrder, StrictlyInOrder };
    for (int round = 0; round < 1800; ++round) {
        const bool noLowerCase = round % 2 == 0;
        const int16_t caseFlag = caseFlags[round / 2 % 2];
        const Shape shape = static_cast<Shape>(round / 4 % 3);
        std::vector<std::string> texts(size(random));
        for (std::string& text : texts) {
            text = RandomName(random);
            if (noLowerCase)
                for (char& byte : text)
                    if ((static_cast<uint8_t>(byte) & 0x60) == 0x60) byte = static_cast<char>(byte & ~0x20);
        }
        const auto byKey = [caseFlag](const std::string& a, const std::string& b) {
            return Key(Text(SlotOf(a)), caseFlag) < Key(Text(SlotOf(b)), caseFlag);
        };
        if (shape != Shape::Shuffled) std::stable_sort(texts.begin(), texts.end(), byKey);
        if (shape == Shape::StrictlyInOrder) {
            const auto sameKey = [&byKey](const std::string& a, const std::string& b) {
                return !byKey(a, b) && !byKey(b, a);
            };
            texts.erase(std::unique(texts.begin(), texts.end(), sameKey), texts.end());
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", count " << texts.size() << ", case flag " << caseFlag
                                        << (noLowerCase ? ", no lower case" : ""));
        ExpectExactOrder(texts, caseFlag);
    }
}

// ---------------------------------------------------------------------------
// The range stack on long lists of packet names.

enum class Shape { kAscending, kDescending, kAllEqual, kRandom, kAscendingThenDescending };

std::vector<std::string> PacketNames(Shape shape, int count, std::mt19937& random) {
    std::vector<std::string> names;
    for (int p = 1; p <= count; ++p) {
        uint32_t value = 0;
        switch (shape) {
        case Shape::kAscending:
            value = static_cast<uint32_t>(p) * 0x1011u;
            break;
        case Shape::kDescending:
            value = static_cast<uint32_t>(count - p) * 0x1011u;
            break;
        case Shape::kAllEqual:
            value = 0x00ABCDEFu;
            break;
        case Shape::kRandom:
            value = static_cast<uint32_t>(random());
            break;
        case Shape::kAscendingThenDescending:
            value = static_cast<uint32_t>(std::min(p, count + 1 - p));
            break;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%08X.PKT", static_cast<unsigned>(value));
        names.emplace_back(text);
    }
    return names;
}

TEST(SortStrings, RangeStackStaysWithinLogBoundOnLongLists) {
    const Shape shapes[] = {Shape::kAscending, Shape::kDescending, Shape::kAllEqual, Shape::kRandom,
                            Shape::kAscendingThenDescending};
    const int counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 100, 1000, 4095, 4096, 16383, 16384, 16385, 32767};
    std::mt19937 random(7);
    int16_t deepestOverall = 0;
    for (Shape shape : shapes) {
        for (int count : counts) {
            SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(shape) << ", count " << count);
            TestList names = MakeList(PacketNames(shape, count, random));
            NameList list = names.list();
            int16_t deepest = -1;
            SortStringsTracked(list, names.count(), 0, deepest);

            const int bound = std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(count))) - 1);
            EXPECT_GE(deepest, 1);
            EXPECT_LE(deepest, bound);
            deepestOverall = std::max(deepestOverall, deepest);

            // Counts above 16384 overflow 16-bit positions; the order must hold.
            ExpectExchangedOnly(names);
            for (int p = 1; p < count; ++p) {
                ASSERT_LE(Key(Text(names.Slot(p)), 0), Key(Text(names.Slot(p + 1)), 0)) << "position " << p;
            }
        }
    }
    // Balanced halving of 32767 entries keeps 13 ranges waiting at once.
    EXPECT_GE(deepestOverall, 13);
}

TEST(SortStrings, EveryShortListKeepsStackWithinBound) {
    // Every list of up to 6 entries over as many distinct names (ties in
    // every pattern), and every order of 7 and 8 distinct names.
    static const char kNames[] = "ABCDEFGH";
    auto check = [](const std::vector<int>& letters) {
        std::vector<std::string> texts;
        for (int letter : letters) {
            texts.emplace_back(1, kNames[letter]);
        }
        TestList names = MakeList(texts);
        NameList list = names.list();
        const int count = names.count();
        int16_t deepest = -1;
        SortStringsTracked(list, names.count(), 1, deepest);
        const int bound = std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(count))) - 1);
        ASSERT_TRUE(deepest >= 1 && deepest <= bound) << "count " << count << ", depth " << deepest;
        for (int p = 1; p < count; ++p) {
            ASSERT_LE(Text(names.Slot(p)), Text(names.Slot(p + 1)));
        }
    };
    for (int count = 1; count <= 6; ++count) {
        std::vector<int> letters(count, 0);
        for (;;) {
            check(letters);
            int k = 0;
            while (k < count && ++letters[k] == count) {
                letters[k++] = 0;
            }
            if (k == count) {
                break;
            }
        }
    }
    for (int count = 7; count <= 8; ++count) {
        std::vector<int> letters(count);
        for (int k = 0; k < count; ++k) {
            letters[k] = k;
        }
        do {
            check(letters);
        } while (std::next_permutation(letters.begin(), letters.end()));
    }
}

// ---------------------------------------------------------------------------
// Counts below 1 and the pivot's memory.

TEST(SortStrings, CountBelowOneReadsNothingAndAllocatesNothing) {
    // No entries at all: reading any position would fault, and any
    // allocation would end the run.
    NameList list{};
    TestFailAllocationsAfter(0);
    for (int16_t count : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
        const int16_t caseFlag = 0;
        SortStrings(list, count, caseFlag);
        int16_t deepest = -1;
        SortStringsTracked(list, count, caseFlag, deepest);
        EXPECT_EQ(deepest, 0);
    }
    TestFailAllocationsAfter(-1);
}

TEST(SortStringsDeathTest, FailingAllocationEndsRunWithOutOfStringSpace) {
    TestList names = MakeList({"b", "a"});
    NameList list = names.list();
    const int16_t count = names.count();
    const int16_t caseFlag = 0;
    EXPECT_EXIT(
        {
            TestFailAllocationsAfter(0);
            SortStrings(list, count, caseFlag);
        },
        ::testing::ExitedWithCode(1), "kelvorin: Out of string space");
    TestFailAllocationsAfter(-1);
}

TEST(SortStringsDeathTest, WholeSortNeedsOneAllocation) {
    std::mt19937 random(11);
    TestList names = MakeList(PacketNames(Shape::kRandom, 2000, random));
    NameList list = names.list();
    const int16_t count = names.count();
    const int16_t caseFlag = 0;

    // One allocation is left: the first sort must finish on it, and the
    // next sort finds no memory at all.
    TestFailAllocationsAfter(1);
    SortStrings(list, count, caseFlag);
    EXPECT_EXIT(SortStrings(list, count, caseFlag), ::testing::ExitedWithCode(1), "Out of string space");
    TestFailAllocationsAfter(-1);

    for (int p = 1; p < count; ++p) {
        ASSERT_LE(Key(Text(names.Slot(p)), 0), Key(Text(names.Slot(p + 1)), 0)) << "position " << p;
    }
}

}  // namespace
