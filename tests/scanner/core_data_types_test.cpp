// The table of data types: what every row must hold for the driver, the export,
// the window and the summary to tell the types apart, and the lookups by code.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "data_types.h"
#include "kovradb_tables.h"

namespace scan::testing {
namespace {

// A text column of the table, by name, for the messages.
struct TextColumn {
    const char* name;
    const char* DataTypeInfo::*column;
};
const TextColumn kTextColumns[] = {
    {"commandKey", &DataTypeInfo::commandKey},       {"checkBox", &DataTypeInfo::checkBox},
    {"optionLine", &DataTypeInfo::optionLine},       {"summaryName", &DataTypeInfo::summaryName},
    {"scanBanner", &DataTypeInfo::scanBanner},       {"countLabel", &DataTypeInfo::countLabel},
    {"kovHeaderLine", &DataTypeInfo::kovHeaderLine},
};

TEST(DataTypeTable, EveryRowHasItsOwnCodeKeyBoxAndLabels) {
    ASSERT_FALSE(DataTypes().empty());
    std::set<std::int32_t> codes;
    for (const DataTypeInfo& type : DataTypes()) {
        EXPECT_TRUE(codes.insert(type.code).second) << "code " << type.code << " in two rows";
        EXPECT_GE(type.code, 0);
        EXPECT_LT(type.code, kTypeSlots);
    }
    for (const TextColumn& c : kTextColumns) {
        std::set<std::string> seen;
        for (const DataTypeInfo& type : DataTypes()) {
            const char* text = type.*c.column;
            ASSERT_NE(text, nullptr) << c.name << " of " << type.code;
            EXPECT_GT(std::strlen(text), 0u) << c.name << " of " << type.code;
            EXPECT_TRUE(seen.insert(text).second)
                << c.name << " \"" << text << "\" of " << type.code << " is another row's too";
        }
    }
    // command-file keys are read without regard to case
    std::set<std::string> keys;
    for (const DataTypeInfo& type : DataTypes()) {
        std::string key = type.commandKey;
        for (char& ch : key)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(keys.insert(key).second) << key;
    }
}

TEST(DataTypeTable, SummaryLinesLineUpAndCountLinesEndInTheCount) {
    for (const DataTypeInfo& type : DataTypes()) {
        EXPECT_LE(std::strlen(type.summaryName), 10u) << type.summaryName;
        const std::string prefix = SummaryPrefix(type);
        EXPECT_EQ(prefix.size(), 16u) << prefix;
        EXPECT_EQ(prefix.rfind("   " + std::string(type.summaryName) + " ", 0), 0u) << prefix;
        EXPECT_EQ(prefix.substr(13), " = ") << prefix;
        EXPECT_EQ(CountLine(type, 12), std::string(type.countLabel) + " = 12");
    }
    // the report's lines as they have always been
    EXPECT_EQ(SummaryPrefix(DataTypeOf(kWellHeader)), "   WELL HDRS  = ");
    EXPECT_EQ(SummaryPrefix(DataTypeOf(kDirSurvey)), "   DIR SURVEY = ");
    EXPECT_EQ(SummaryPrefix(DataTypeOf(kPdTest)), "   PDTEST     = ");
    EXPECT_EQ(CountLine(DataTypeOf(kCasing), -1), "Number Casings Changed = -1");
}

TEST(DataTypeTable, CodesFindTheirRowsAndOtherNumbersNone) {
    for (const DataTypeInfo& type : DataTypes()) {
        EXPECT_EQ(FindDataType(type.code), &type) << type.code;
        EXPECT_EQ(&DataTypeOf(type.code), &type) << type.code;
    }
    for (const std::int32_t other : {-1, 0, 11, 22, 41, 99, 100, kTypeSlots, 1000})
        EXPECT_EQ(FindDataType(other), nullptr) << other;
    // the options of every type: exactly the table's codes
    const ScanOptionSet every = EveryDataType();
    for (std::int32_t code = 0; code < kTypeSlots; ++code)
        EXPECT_EQ(every[static_cast<std::size_t>(code)], FindDataType(code) != nullptr) << code;
    const std::vector<DataType> codes = DataTypeCodes();
    ASSERT_EQ(codes.size(), DataTypes().size());
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], DataTypes()[i].code);
}

TEST(DataTypeTable, EveryTypeHasItsScanSectionWriterAndDates) {
    std::set<std::int32_t> tables;
    for (const DataTypeInfo& type : DataTypes()) {
        EXPECT_NE(type.writeSection, nullptr) << type.code;
        // only the well headers are scanned by the well list step
        EXPECT_EQ(type.scan == nullptr, type.code == kWellHeader) << type.code;
        if (type.dateTable != 0) {
            EXPECT_TRUE(tables.insert(type.dateTable).second)
                << "table id " << type.dateTable << " in two rows";
        }
        // a type scanned through the change-date table needs its table id
        if (type.scan == ScanDatedTable) {
            EXPECT_NE(type.dateTable, 0) << type.code;
        }
    }
    EXPECT_EQ(DataTypeOf(kCasing).dateTable, kovra::TableId::Casing);
    EXPECT_EQ(DataTypeOf(kFmTop).dateTable, kovra::TableId::TopsItem);
    EXPECT_EQ(DataTypeOf(kLog).dateTable, kovra::TableId::Log);
}

}  // namespace
}  // namespace scan::testing
