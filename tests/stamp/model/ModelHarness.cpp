/*
 * Builds models over settings stores and an activity log that the harness owns, and gives tests
 * the means to wait for a model and read it. A test adds clips, lets waitUntilSettled run, then
 * looks at log lines and rows through the find and count helpers. The small shoot sits behind a
 * function-local static, and a test that changes files works on what copyClips returns.
 */
#include "ModelHarness.h"

#include <gtest/gtest.h>

#include "support/MovieFixtures.h"
#include "support/SharedFixture.h"

namespace kn::test {

// The member order in the class matters here: makeModel() uses dir_, sharedLog_ and stores_, so
// model_ has to be initialised last.
ModelHarness::ModelHarness() : sharedLog_(std::make_unique<ActivityLog>(logsFolder())), model_(makeModel()) {}

ModelHarness::~ModelHarness() { model_.reset(); }

std::unique_ptr<AppModel> ModelHarness::makeModel() const
{
    // The stores sit behind pointers, so growing the vector does not move the ones earlier models
    // were given.
    stores_.push_back(std::make_unique<SettingsStore>(QString::fromStdString(settingsFile().string())));
    return std::make_unique<AppModel>(*stores_.back(), *sharedLog_);
}

bool waitUntilSettled(AppModel& model, size_t cameraLines)
{
    // Lines are counted over the whole log, so after a second add pass the total, not the lines
    // still expected.
    return waitUntil([&] {
        return model.phase() != AppModel::Phase::scanning
            && countLinesStartingWith(model, QStringLiteral("Camera: ")) >= cameraLines;
    });
}

std::vector<QString> logTexts(const AppModel& model)
{
    std::vector<QString> out;
    for (const LogLine& line : model.log())
        out.push_back(line.text);
    return out;
}

size_t countLines(const AppModel& model, const QString& text)
{
    size_t n = 0;
    for (const LogLine& line : model.log())
        n += line.text == text;
    return n;
}

size_t countLinesStartingWith(const AppModel& model, const QString& prefix)
{
    size_t n = 0;
    for (const LogLine& line : model.log())
        n += line.text.startsWith(prefix);
    return n;
}

// ADD_FAILURE does not stop the test, so a caller must still check for null before using the
// pointer, which leads into the model's own log.
const LogLine* findLine(const AppModel& model, const QString& text)
{
    for (const LogLine& line : model.log())
        if (line.text == text)
            return &line;
    ADD_FAILURE() << "no log line \"" << text.toStdString() << "\"";
    return nullptr;
}

const ClipResult* rowNamed(const AppModel& model, const std::string& fileName)
{
    for (const ClipResult& row : model.clips())
        if (row.id.filename() == fileName)
            return &row;
    return nullptr;
}

const SmallShoot& smallShoot()
{
    // Made once per test run and shared by the model's and the views' tests.
    static const SmallShoot small = [] {
        const auto made = sharedFixture("stamp-small-shoot", [](const std::filesystem::path& into) {
            ShootOptions options;
            options.masterSeconds = 60;
            options.randomClips = 3;
            options.clipMin = 12;
            options.clipMax = 16;
            options.speech = false;
            const Shoot shoot = generateShoot(into / "shoot", options);
            writeShootDescription(shoot, into / "shoot.json");
            const auto cam = into / "shoot" / "CamX";
            std::filesystem::create_directories(cam);
            makeClip(cam / "X001.mp4", ClipSpec().withSeconds(2).withAudio(""));
            makeClip(cam / "X002.mp4", ClipSpec().withSeconds(12));
        });
        SmallShoot s;
        // Another program may have made the fixture already, so the shoot is read back from disk
        // and the paths are rebuilt from the folder.
        s.shoot = readShootDescription(made / "shoot.json", made / "shoot");
        s.silent = made / "shoot" / "CamX" / "X001.mp4";
        s.stranger = made / "shoot" / "CamX" / "X002.mp4";
        return s;
    }();
    return small;
}

std::vector<std::filesystem::path> smallShootClips()
{
    const SmallShoot& small = smallShoot();
    std::vector<std::filesystem::path> clips;
    for (const ShootClip& clip : small.shoot.clips)
        clips.push_back(clip.path);
    clips.push_back(small.silent);
    clips.push_back(small.stranger);
    return clips;
}

std::vector<std::filesystem::path> copyClips(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& clips)
{
    std::vector<std::filesystem::path> out;
    for (const auto& clip : clips) {
        // Keeps the last folder only: shoot/CamX/X001.mp4 becomes folder/CamX/X001.mp4. Two
        // sources with equal camera folder and name would share one target, the later one winning.
        const auto target = folder / clip.parent_path().filename() / clip.filename();
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(clip, target, std::filesystem::copy_options::overwrite_existing);
        out.push_back(target);
    }
    return out;
}

} // namespace kn::test
