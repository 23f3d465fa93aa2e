// The data types' options in the window, row by row from the program's table: each
// type's command-file key, check box and code go together through the save, the
// load and the read of the options.
#include "data_types.h"
#include "gui_fixture.h"

namespace guitest {
namespace {

class DataTypeOptions : public WindowTest {
  protected:
    // Sets every data type's box: on for all but `off`, or the other way round.
    void SetBoxes(const scan::DataTypeInfo& off, bool onlyOffOn) {
        for (const scan::DataTypeInfo& type : scan::DataTypes())
            W<QCheckBox>(type.checkBox)->setChecked((&type == &off) == onlyOffOn);
    }
};

TEST_F(DataTypeOptions, EachTypeAloneGoesThroughSaveLoadAndRead) {
    auto& w = Open();
    for (const scan::DataTypeInfo& type : scan::DataTypes()) {
        SCOPED_TRACE(type.commandKey);
        // saved: this type's key says 0, every other type's 1
        SetBoxes(type, false);
        const QString file = Path(QString::fromLatin1(type.commandKey) + ".ini");
        ASSERT_TRUE(w.SaveINI(file));
        const QByteArray saved = ReadFile(file);
        for (const scan::DataTypeInfo& other : scan::DataTypes()) {
            const QByteArray line =
                "\r\n" + QByteArray(other.commandKey) + (&other == &type ? "=0\r\n" : "=1\r\n");
            EXPECT_TRUE(saved.contains(line)) << line.constData();
        }
        // loaded back over the opposite boxes, and read as the scan's options
        SetBoxes(type, true);
        ASSERT_EQ(w.LoadINI(file), app::TMainForm1::LoadOutcome::Loaded);
        scan::ScanOptionSet options = w.ReadScanOptions();
        for (const scan::DataTypeInfo& other : scan::DataTypes()) {
            EXPECT_EQ(W<QCheckBox>(other.checkBox)->isChecked(), &other != &type) << other.checkBox;
            EXPECT_EQ(options[static_cast<std::size_t>(other.code)], &other != &type) << other.code;
        }
        // a hand-written file with only the key, in lower case: the others default to on
        WriteFile(Path("hand.ini"),
                  "[SETTINGS]\r\n" + QByteArray(type.commandKey).toLower() + "=0\r\n");
        SetBoxes(type, true);
        ASSERT_EQ(w.LoadINI(Path("hand.ini")), app::TMainForm1::LoadOutcome::Loaded);
        options = w.ReadScanOptions();
        int selected = 0;
        for (std::int32_t code = 0; code < scan::kTypeSlots; ++code)
            selected += options[static_cast<std::size_t>(code)];
        EXPECT_EQ(selected, static_cast<int>(scan::DataTypes().size()) - 1);
        EXPECT_FALSE(options[static_cast<std::size_t>(type.code)]);
    }
}

}  // namespace
}  // namespace guitest
