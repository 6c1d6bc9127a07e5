// Typing a name in a row, key by key, in the whole session view: the same
// editor keeps the focus and the cursor while every keystroke writes the
// model, and the first keystroke after a finished sync drops its result.

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/CameraRow.h"
#include "session/views/CameraSection.h"
#include "session/views/NameField.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionView.h"

namespace kn::test {
namespace {

// Types `text` key by key at the field's cursor, checking after each key
// that the row and its editor are still the same, focused, with the cursor
// just after the typed key, and that the model holds the field's text.
template <class Row>
void typeInto(Row* (*rowOf)(const Uuid&, SessionView&), SessionView& view, const Uuid& id, const QString& text,
              const std::function<QString()>& modelName)
{
    Row* row = rowOf(id, view);
    ASSERT_TRUE(row);
    NameField* field = &row->nameField();
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), field);
    for (const QChar key : text) {
        const int cursor = field->cursorPosition();
        QTest::keyClick(field, key.toLatin1());
        // The views refresh from the model's announcements before the next key.
        refreshViews(view);
        EXPECT_EQ(rowOf(id, view), row) << "the row was made anew";
        EXPECT_EQ(&rowOf(id, view)->nameField(), field);
        EXPECT_EQ(QApplication::focusWidget(), field) << "focus lost after " << key.toLatin1();
        EXPECT_EQ(field->cursorPosition(), cursor + 1);
        EXPECT_EQ(modelName(), field->text()) << "the model lags behind the field";
    }
}

CameraRow* cameraRowOf(const Uuid& id, SessionView& view)
{
    return view.cameraSection().row(id);
}

AudioRow* masterRowOf(const Uuid& id, SessionView& view)
{
    return view.masterSection().row(id);
}

class NameTypingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useViewStyle();
        addShoot(h.model(), h.dir().path());
        view = std::make_unique<SessionView>(h.model());
        view->resize(1400, 900);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    SessionHarness h;
    std::unique_ptr<SessionView> view;
};

TEST_F(NameTypingTest, TypingACameraNameKeepsTheEditorAndDropsTheResult)
{
    SessionModel& s = h.model();
    finishSync(h, makeResult("Shoot", 2, 0));
    ASSERT_TRUE(s.result());
    const Uuid id = s.cameras()[1].id; // CamB
    NameField& field = view->cameraSection().row(id)->nameField();
    field.setCursorPosition(field.text().size());

    typeInto<CameraRow>(&cameraRowOf, *view, id, QStringLiteral(" wide"),
                        [&] { return QString::fromStdString(s.cameras()[1].name); });
    EXPECT_EQ(s.cameras()[1].name, "CamB wide");
    // The rest of the window followed the name as it was typed.
    EXPECT_GE(view->sessionCard().clockPicker().findText(QStringLiteral("Camera: CamB wide")), 0);
    EXPECT_EQ(s.phase(), SessionModel::Phase::setup);
    EXPECT_FALSE(s.result());

    // In the middle of the name, the cursor stays where the typing is.
    field.setCursorPosition(3);
    typeInto<CameraRow>(&cameraRowOf, *view, id, QStringLiteral("-2"),
                        [&] { return QString::fromStdString(s.cameras()[1].name); });
    EXPECT_EQ(s.cameras()[1].name, "Cam-2B wide");
    EXPECT_EQ(field.cursorPosition(), 5);

    // Deleting writes as well.
    QTest::keyClick(&field, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(s.cameras()[1].name, "Cam-B wide");
    EXPECT_EQ(QApplication::focusWidget(), &field);
}

TEST_F(NameTypingTest, TypingAnAudioNameKeepsTheEditorAndDropsTheResult)
{
    SessionModel& s = h.model();
    ASSERT_EQ(s.referenceMasters().size(), 1u);
    const Uuid id = s.referenceMasters()[0].id; // T1
    const auto nameOfT1 = [&] {
        for (const SessionMaster& m : s.masters())
            if (m.id == id)
                return QString::fromStdString(m.name);
        return QString();
    };
    finishSync(h, makeResult("Shoot", 2, 0));
    ASSERT_EQ(s.phase(), SessionModel::Phase::done);
    NameField& field = view->masterSection().row(id)->nameField();
    field.setCursorPosition(field.text().size());

    typeInto<AudioRow>(&masterRowOf, *view, id, QStringLiteral(" Boom"), nameOfT1);
    EXPECT_EQ(nameOfT1(), "T1 Boom");
    EXPECT_EQ(s.phase(), SessionModel::Phase::setup);
    EXPECT_FALSE(s.result());
    // The name is in the "Timecode from" menu only for files to sync; the
    // master audio file's info stays and nothing was read again.
    EXPECT_EQ(s.masterInfo().size(), 2u);

    // While a sync runs the name takes no keys: the run names the file as
    // the window does. The editor keeps its focus and cursor all along.
    {
        HeldSync sync(h, makeResult("Shoot", 2, 0));
        ASSERT_EQ(QApplication::focusWidget(), &field);
        const int cursor = field.cursorPosition();
        QTest::keyClicks(&field, QStringLiteral("!?"));
        QTest::keyClick(&field, Qt::Key_Backspace);
        refreshViews(*view);
        EXPECT_EQ(field.text(), "T1 Boom");
        EXPECT_EQ(nameOfT1(), "T1 Boom");
        EXPECT_EQ(field.cursorPosition(), cursor);
        EXPECT_EQ(QApplication::focusWidget(), &field);
        EXPECT_EQ(&masterRowOf(id, *view)->nameField(), &field);
        EXPECT_EQ(s.phase(), SessionModel::Phase::running);
    }
    EXPECT_EQ(s.phase(), SessionModel::Phase::done);
    EXPECT_TRUE(s.result());
    // Once it has ended, the same editor takes keys again.
    typeInto<AudioRow>(&masterRowOf, *view, id, QStringLiteral("!"), nameOfT1);
    EXPECT_EQ(nameOfT1(), "T1 Boom!");
}

} // namespace
} // namespace kn::test
