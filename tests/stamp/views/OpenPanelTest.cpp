// The open panel takes files and folders together.

#include <gtest/gtest.h>

#include <QLineEdit>

#include "ViewHarness.h"
#include "ui/widgets/OpenPanel.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

// Fills in an OpenPanel from code, calls accept() and reads the result and the chosen paths. The
// dialogs are never run with exec(), so no user is needed, and the result turns to Accepted only
// if accept() goes through.
class OpenPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useViewStyle();
        test::touchFiles({dir / "DCIM" / "C0001.MP4", dir / "A001.MP4", dir / "A002.MP4"});
    }
    test::TempDir dir;
};

TEST_F(OpenPanelTest, ChoosesAFolderInsteadOfOpeningIt)
{
    OpenPanel panel(nullptr, QStringLiteral("Choose camera clips or folders"));
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Choose camera clips or folders"));
    // Qt's own dialog has child widgets, which is how the other test finds the file name field.
    EXPECT_TRUE(panel.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel.fileMode(), QFileDialog::ExistingFiles);
    panel.setDirectory(QString::fromStdString(dir.path().string()));
    // A plain QFileDialog in this mode would go into the folder on accept; here the folder itself
    // is the choice.
    panel.selectFile(QStringLiteral("DCIM"));
    panel.accept();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.chosen(), std::vector<fs::path>{dir / "DCIM"});
}

TEST_F(OpenPanelTest, ChoosesSeveralFilesAndNothingThatDoesNotExist)
{
    OpenPanel panel(nullptr, QStringLiteral("Choose"));
    panel.setDirectory(QString::fromStdString(dir.path().string()));
    auto* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    // Several names are typed in quotes with spaces between them. The missing one is left out and
    // does not spoil the other two.
    name->setText(QStringLiteral("\"A001.MP4\" \"A002.MP4\" \"missing.MP4\""));
    panel.accept();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.chosen(), (std::vector<fs::path>{dir / "A001.MP4", dir / "A002.MP4"}));

    OpenPanel empty(nullptr, QStringLiteral("Choose"));
    empty.setDirectory(QString::fromStdString(dir.path().string()));
    auto* none = empty.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(none);
    none->setText(QStringLiteral("missing.MP4"));
    empty.accept();
    EXPECT_NE(empty.result(), QDialog::Accepted) << "nothing that exists was chosen: the panel stays";
    EXPECT_TRUE(empty.chosen().empty());
}

} // namespace
} // namespace kn
