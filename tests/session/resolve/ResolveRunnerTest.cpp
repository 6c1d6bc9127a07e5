/*
 * Checks how ResolveBridge::run starts python3 with a job and gets one JSON answer back. A run
 * takes the first usable interpreter, makes a private folder, writes the script and the job into
 * it, starts the child, collects both output streams and reads the answer as parseOutput does; the
 * folder is gone again on return or throw. FakeResolve stands in for the interpreter and acts out
 * a scenario, which the tests fill in before they call fake.options(). Tests that cancel or kill
 * watch real processes by id, with time limits so that a failure does not hang them.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FakeResolve.h"
#include "core/StampError.h"
#include "core/Uuid.h"
#include "session/resolve/ResolveFailure.h"
#include "session/resolve/ResolveRunner.h"
#include "session/resolve/ResolveScripts.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

using ResolveBridge::Failure;
using ResolveBridge::parseOutput;

// The failure that parsing `output` throws; a default (noJob) when it returns.
Failure failureOf(std::string_view output)
{
    try {
        parseOutput(output);
    } catch (const Failure& f) {
        return f;
    }
    // ADD_FAILURE is used because FAIL returns without a value, which a function that returns a
    // Failure cannot do. The noJob returned afterwards only lets the caller go on; the test has
    // failed already.
    ADD_FAILURE() << "no failure for: " << output;
    return Failure::noJob();
}

bool noRunFolderLeft(const std::filesystem::path& temporaryFolder)
{
    return std::filesystem::is_empty(temporaryFolder);
}

TEST(ResolveRunnerOutput, TakesTheLastMarkerLine)
{
    struct Case {
        const char* what;
        std::string output;
        Json answer;
    };
    // A marker is DLMJSON and a blank at the start of a line. The last such line wins, lines after
    // it are ignored, and it needs no newline at its end. An error that is not text is no failure,
    // so that answer comes back as it is.
    const std::vector<Case> cases = {
        {"one marker line", "DLMJSON {\"project\": \"P\"}\n", Json::parse(R"({"project": "P"})")},
        {"the last of two", "DLMJSON {\"n\": 1}\nDLMJSON {\"n\": 2}\n", Json::parse(R"({"n": 2})")},
        {"after the module's own lines", "Resolve module says hi\n\nDLMJSON {\"n\": 3}", Json::parse(R"({"n": 3})")},
        {"with lines after it", "DLMJSON {\"n\": 4}\nbye\n", Json::parse(R"({"n": 4})")},
        {"a traceback before it",
         "Traceback (most recent call last):\n  File \"x\", line 1\nValueError: x\nDLMJSON {\"n\": 5}\n",
         Json::parse(R"({"n": 5})")},
        {"an error that is no text", "DLMJSON {\"error\": 7}\n", Json::parse(R"({"error": 7})")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseOutput(c.output), c.answer) << c.what;
}

TEST(ResolveRunnerOutput, ThrowsTheScriptsErrorCode)
{
    EXPECT_EQ(failureOf("DLMJSON {\"error\": \"noProject\"}\n"), Failure::noProject());
    EXPECT_EQ(failureOf("DLMJSON {\"error\": \"noModule\", \"detail\": \"gone\"}"), Failure::noModule("gone"));
    EXPECT_EQ(failureOf("DLMJSON {\"error\": \"KeyError: 'otio'\", \"trace\": \"...\"}"),
              Failure::script("KeyError: 'otio'"));
}

TEST(ResolveRunnerOutput, GivesTheTailOfOutputWithoutAUsableMarker)
{
    const std::string thousand(1000, 'x');
    const std::string tail = std::string(399, 'x') + "y";
    struct Case {
        const char* what;
        std::string output;
        std::string text;
    };
    // Blanks at both ends are removed before the last 400 characters are taken: from 999 x, a y
    // and two newlines, 399 x and the y remain. Cutting first would lose two places to the
    // newlines. A broken last marker does not bring back an earlier valid one, and an array is
    // refused because an answer has to be an object.
    const std::vector<Case> cases = {
        {"no marker, 1000 characters", "  \n" + thousand.substr(1) + "y\n\n", tail},
        {"no marker, 10 characters", "\n0123456789 \n", "0123456789"},
        {"nothing at all", "", ""},
        {"invalid JSON after an earlier valid marker", "DLMJSON {\"n\": 1}\nDLMJSON {broken\n",
         "DLMJSON {\"n\": 1}\nDLMJSON {broken"},
        {"a JSON array", "DLMJSON [1, 2]\n", "DLMJSON [1, 2]"},
        {"a marker after blanks", "  DLMJSON {\"n\": 1}\n", "DLMJSON {\"n\": 1}"},
        {"a marker without its blank", "DLMJSON{\"n\": 1}", "DLMJSON{\"n\": 1}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.output), Failure::script(c.text)) << c.what;

    // Characters, not bytes: a tail never splits a letter.
    std::string letters(500, 'a');
    for (int i = 0; i < 400; ++i)
        letters += "\u00e9";
    // Each é takes two bytes, so the text is 500 + 800 bytes and its last 400 characters are the
    // 800 bytes from 500 on. Counting 400 bytes would keep only 200 letters.
    EXPECT_EQ(failureOf(letters).payload(), letters.substr(500));
}

class ResolveRunnerRun : public ::testing::Test {
protected:
    test::FakeResolve fake;
};

TEST_F(ResolveRunnerRun, StartsPythonWithExactlyItsFourArguments)
{
    // The name holds quotes and shell characters to show that job content reaches python3 through
    // job.json and not through the command line.
    const Json job = Json::parse(R"({"id": "J", "name": "Day \"1\"; rm -rf ~", "audio": []})");
    fake.scenario["emit"] = Json::array({Json::array({"out", "DLMJSON {\"ok\": true}\n"})});
    EXPECT_EQ(ResolveBridge::run("import", job, fake.options()), Json::parse(R"({"ok": true})"));

    const Json launch = fake.launch();
    const auto argv = launch.at("argv").get<std::vector<std::string>>();
    ASSERT_EQ(argv.size(), 4u);
    // -I is Python's isolated mode: environment variables such as PYTHONPATH and the user's own
    // site packages cannot change what the script loads.
    EXPECT_EQ(argv[0], "-I");
    const std::filesystem::path script = argv[1];
    EXPECT_EQ(script.filename(), "dlm_resolve.py");
    EXPECT_EQ(script.parent_path().parent_path(), fake.temporaryFolder());
    const std::string folderName = script.parent_path().filename().string();
    ASSERT_TRUE(folderName.starts_with("dlm-resolve-"));
    // 12 is the length of the prefix dlm-resolve-; the rest has to be a UUID in the same spelling
    // that description gives.
    const std::string uuid = folderName.substr(12);
    ASSERT_TRUE(Uuid::parse(uuid).has_value());
    EXPECT_EQ(Uuid::parse(uuid)->description(), uuid);
    EXPECT_EQ(argv[2], "import");
    EXPECT_EQ(argv[3], (script.parent_path() / "job.json").string());
    EXPECT_EQ(launch.at("folderMode"), 0700);
    EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder()));
}

TEST_F(ResolveRunnerRun, WritesTheConstantScriptAndTheCompactJob)
{
    // The driver copies what it was given before answering.
    const std::filesystem::path copy = fake.folder() / "copy";
    std::filesystem::create_directory(copy);
    fake.scenario["emit"] = Json::array({Json::array({"out", "DLMJSON {}\n"})});
    const Json job = Json::parse(R"({"id": "J", "name": "Day 1", "audio": [{"track": 1}]})");
    // A second driver step: a small wrapper that copies the files first.
    test::writeAll(fake.folder() / "wrap", "#!/bin/sh\ncp \"$2\" \"$4\" " + copy.string() + "/\nexec " +
                                               fake.python().string() + " \"$@\"\n");
    // The arguments are -I, the script, the command and the job file, so $2 and $4 in the wrapper
    // are the two files to copy. Without the execute bit the wrapper would not be taken as a
    // candidate.
    std::filesystem::permissions(fake.folder() / "wrap", std::filesystem::perms::owner_all);
    auto options = fake.options();
    options.pythonCandidates = {fake.folder() / "wrap"};
    ResolveBridge::run("probe", job, options);
    EXPECT_EQ(test::readAll(copy / "dlm_resolve.py"), ResolveBridge::directScriptText());
    EXPECT_EQ(test::readAll(copy / "job.json"), job.dump());
}

TEST_F(ResolveRunnerRun, FindsTheMarkerWhenATracebackCameFirstOnTheOtherStream)
{
    fake.scenario["emit"] = Json::array({Json::array({"err", "Traceback (most recent call last):\nOSError: x\n"}),
                                         Json::array({"out", "DLMJSON {\"project\": \"P\"}\n"})});
    fake.scenario["exitCode"] = 1; // the status is not looked at
    EXPECT_EQ(ResolveBridge::run("probe", Json::object(), fake.options()), Json::parse(R"({"project": "P"})"));
}

// The child's error stream is captured too, so a traceback becomes the text of the failure. This
// one is shorter than 400 characters and loses only its last newline.
TEST_F(ResolveRunnerRun, ReportsWhatATracebackSaidWhenNoMarkerCame)
{
    const std::string trace = "Traceback (most recent call last):\n  File \"dlm_resolve.py\"\nFileNotFoundError: job\n";
    fake.scenario["emit"] = Json::array({Json::array({"err", trace})});
    try {
        ResolveBridge::run("import", Json::object(), fake.options());
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f, Failure::script(trace.substr(0, trace.size() - 1)));
    }
}

TEST_F(ResolveRunnerRun, RemovesTheRunFolderOnEveryPath)
{
    struct Case {
        const char* what;
        Json emit;
    };
    const std::vector<Case> cases = {
        {"an answer", Json::array({Json::array({"out", "DLMJSON {}\n"})})},
        {"an error answer", Json::array({Json::array({"out", "DLMJSON {\"error\": \"noProject\"}\n"})})},
        {"unreadable output", Json::array({Json::array({"out", "hello\n"})})},
    };
    for (const Case& c : cases) {
        fake.scenario["emit"] = c.emit;
        try {
            ResolveBridge::run("probe", Json::object(), fake.options());
        } catch (const Failure&) {
        }
        EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder())) << c.what;
    }

    // A job that cannot be written (a name JSON cannot carry): the script was written already.
    Json bad = Json::object();
    bad["name"] = std::string("\xff");
    EXPECT_THROW(ResolveBridge::run("import", bad, fake.options()), StampError);
    EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder()));

    // An interpreter that cannot be started: executable, but no program the system can run.
    test::writeAll(fake.folder() / "broken", "not a program\n");
    std::filesystem::permissions(fake.folder() / "broken", std::filesystem::perms::owner_all);
    auto options = fake.options();
    options.pythonCandidates = {fake.folder() / "broken"};
    try {
        ResolveBridge::run("probe", Json::object(), options);
        FAIL();
    } catch (const std::system_error& e) {
        // The system refuses to run a file with neither a program format nor an interpreter line.
        // run has to pass that on as a system_error with its code, since there is no script output
        // to make a Failure from.
        EXPECT_EQ(e.code().value(), ENOEXEC);
    }
    EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder()));
}

// A Linux pipe holds 64 KiB by default. A run that waited for the child to end before reading
// would wait forever, because the child would block while writing its 300000 characters.
TEST_F(ResolveRunnerRun, DrainsOutputLargerThanAPipeHolds)
{
    const std::string lots(300000, 'z');
    fake.scenario["emit"] = Json::array({Json::array({"err", lots + "\n"}), Json::array({"out", "DLMJSON {}\n"})});
    EXPECT_EQ(ResolveBridge::run("probe", Json::object(), fake.options()), Json::object());
}

TEST(ResolveRunnerPython, TakesTheFirstExecutableCandidate)
{
    test::TempDir dir;
    const auto missing = dir / "missing";
    const auto plainFile = dir / "plain";
    const auto folder = dir / "folder";
    const auto first = dir / "first";
    const auto second = dir / "second";
    test::writeAll(plainFile, "#!/bin/sh\n");
    std::filesystem::create_directory(folder);
    // A folder with the execute bit passes a plain permission test, so findPython also has to ask
    // whether the path is a file.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    for (const auto& p : {first, second}) {
        test::writeAll(p, "#!/bin/sh\n");
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }
    std::filesystem::create_symlink(second, dir / "link");

    using ResolveBridge::findPython;
    EXPECT_EQ(findPython({missing, plainFile, folder, first, second}), first);
    EXPECT_EQ(findPython({missing, dir / "link", first}), dir / "link");
    EXPECT_EQ(findPython({missing, plainFile, folder}), std::nullopt);
    EXPECT_EQ(findPython({}), std::nullopt);
    EXPECT_EQ(ResolveBridge::RunOptions::defaultPythonCandidates(),
              (std::vector<std::filesystem::path>{"/usr/local/bin/python3", "/usr/bin/python3"}));
}

// The interpreter is looked up before the run folder is made, so this failure leaves nothing to
// remove.
TEST(ResolveRunnerPython, WithoutAnyFailsWithNoPythonAndMakesNoFolder)
{
    test::TempDir dir;
    ResolveBridge::RunOptions options;
    options.pythonCandidates = {dir / "python3"};
    options.temporaryFolder = dir.path();
    try {
        ResolveBridge::run("probe", Json::object(), options);
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f, Failure::noPython());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ResolveRunnerFolder, IsNewAndPrivate)
{
    test::TempDir dir;
    // With the umask cleared, the mode 0700 can only come from makePrivateFolder itself. The umask
    // belongs to the whole process, so it is put back right after the call.
    const mode_t old = ::umask(0);
    ResolveBridge::makePrivateFolder(dir / "new");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Someone else's folder, or a link to one, at that name is never used.
    std::filesystem::create_directory(dir / "prepared");
    std::filesystem::create_directory_symlink(dir / "prepared", dir / "link");
    // EEXIST for each of these shows that creating the folder fails on a taken name. The link is
    // not followed, and new, made above by the same call, is not reused either.
    for (const char* name : {"prepared", "link", "new"}) {
        try {
            ResolveBridge::makePrivateFolder(dir / name);
            FAIL() << name;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EEXIST) << name;
        }
    }
    EXPECT_THROW(ResolveBridge::makePrivateFolder(dir / "missing" / "inner"), std::system_error);
}

// Waits until the driver has written its launch record; its pid, or 0.
pid_t waitForLaunch(const test::FakeResolve& fake)
{
    // Looks every 10 ms for up to 5 s. The file can be there before its content is complete, so a
    // record that is no object is read again.
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(fake.folder() / "launch.json")) {
            const Json launch = fake.launch();
            if (launch.is_object())
                return launch.at("pid").get<pid_t>();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Gone, or dead and waiting for a parent that is not us (an orphan whose new
// parent has not reaped it yet).
bool processGone(pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        const std::string stat = test::readAll("/proc/" + std::to_string(pid) + "/stat");
        // The process name in this file stands in brackets and may hold brackets itself, so the
        // state letter is looked for behind the last closing one. Z is a zombie.
        if (auto close = stat.rfind(')'); close != std::string::npos && stat.compare(close, 3, ") Z") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(ResolveRunnerRun, CancelKillsAPythonThatNeverEndsAndReapsIt)
{
    fake.scenario["hang"] = true;
    ResolveBridge::RunControl control;
    auto options = fake.options();
    options.control = &control;
    std::atomic<bool> cancelled = false;
    std::atomic<bool> ended = false;
    // run blocks until the child ends, so it needs a thread of its own while the test cancels it.
    // The flags are atomic because both threads use them.
    std::thread runner([&] {
        try {
            ResolveBridge::run("import", Json::object(), options);
        } catch (const ResolveBridge::Cancelled&) {
            cancelled = true;
        }
        ended = true;
    });
    const pid_t child = waitForLaunch(fake);
    // An ASSERT here would return from the test with the thread still joinable, and its destructor
    // would end the whole program. The ASSERT on child therefore waits until after join.
    EXPECT_GT(child, 0);
    EXPECT_EQ(::kill(child, 0), 0);
    control.cancel();
    for (int i = 0; i < 1000 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended && child > 0)
        ::kill(child, SIGKILL); // a failed cancel must not hang the tests
    runner.join();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(control.isCancelled());
    // Reaped by the run: not even a zombie of ours is left.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(processGone(child));
    EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder()));

    // A cancelled control starts nothing more.
    std::filesystem::remove(fake.folder() / "launch.json");
    // The same control stays cancelled, so a second run throws before it starts python3; the
    // missing launch record proves it.
    EXPECT_THROW(ResolveBridge::run("import", Json::object(), options), ResolveBridge::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(fake.folder() / "launch.json"));
}

TEST_F(ResolveRunnerRun, APythonThatNeverEndsDiesWithTheProgram)
{
    fake.scenario["hang"] = true;
    const auto options = fake.options();
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The fork plays the program. It catches everything and leaves by _exit, so that the copy
    // neither goes on with the tests nor runs destructors on the fixture it shares files with.
    if (program == 0) {
        try {
            ResolveBridge::run("import", Json::object(), options);
        } catch (...) {
        }
        ::_exit(0);
    }
    const pid_t child = waitForLaunch(fake);
    ASSERT_GT(child, 0);
    ::kill(program, SIGKILL); // the program ends without cancelling anything
    ::waitpid(program, nullptr, 0);
    EXPECT_TRUE(processGone(child));
    if (!processGone(child))
        ::kill(child, SIGKILL); // leave no python3 behind when this fails
}

// Something python3 started in a session of its own, holding the output open
// for a minute, out of reach of the run's kill. Killed at the end of the test.
class DetachedHolder {
public:
    // Adds to the scenario instead of replacing it, so a test can still set emit or hang beside
    // it. The file is where the started process leaves its id.
    explicit DetachedHolder(test::FakeResolve& fake) : file_(fake.folder() / "detached")
    {
        fake.scenario["detach"] = 60;
        fake.scenario["detached"] = file_.string();
    }
    ~DetachedHolder()
    {
        // A signal to id 0 would hit the test's own process group, so a holder that never started
        // is skipped.
        if (const pid_t held = pid(); held > 0)
            ::kill(held, SIGKILL);
    }
    pid_t pid() const
    {
        const std::string text = test::readAll(file_);
        return text.empty() ? 0 : static_cast<pid_t>(std::stoi(text));
    }

private:
    std::filesystem::path file_;
};

TEST_F(ResolveRunnerRun, AnswersOnceTheChildEndsWhateverItLeftHoldingTheOutput)
{
    DetachedHolder holder(fake);
    fake.scenario["emit"] = Json::array({Json::array({"out", "DLMJSON {\"project\": \"P\"}\n"})});
    // The holder keeps the output open for 60 s. A run that read until the end of the output would
    // pass the 30 s limit; this one has to finish once the child itself has ended.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ResolveBridge::run("probe", Json::object(), fake.options()), Json::parse(R"({"project": "P"})"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "waited for the holder";
    EXPECT_GT(holder.pid(), 0) << "the holder was started";
    EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder()));
}

TEST_F(ResolveRunnerRun, CancelEndsAtOnceWhileSomethingElseHoldsTheOutput)
{
    DetachedHolder holder(fake);
    fake.scenario["hang"] = true;
    ResolveBridge::RunControl control;
    auto options = fake.options();
    options.control = &control;
    std::atomic<bool> cancelled = false;
    std::atomic<bool> ended = false;
    std::thread runner([&] {
        try {
            ResolveBridge::run("import", Json::object(), options);
        } catch (const ResolveBridge::Cancelled&) {
            cancelled = true;
        }
        ended = true;
    });
    const pid_t child = waitForLaunch(fake);
    // Cancelling before the holder exists would prove nothing about it, so the test first waits up
    // to 30 s for its id.
    for (int i = 0; i < 3000 && holder.pid() <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(holder.pid(), 0) << "the holder was started";
    control.cancel();
    // The holder sleeps a minute: a run that waited for the end of the output
    // would still be running long after this.
    for (int i = 0; i < 2000 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended) << "the cancel waited for the output to end";
    if (!ended)
        ::kill(holder.pid(), SIGKILL); // let the run end, so the test does not hang
    runner.join();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(processGone(child));
    EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder()));
}

TEST_F(ResolveRunnerRun, GivesUpAProbeThatDoesNotAnswerInTime)
{
    // A python3 that starts at once (so it has told its id before the limit,
    // however busy the machine) and never answers.
    const std::filesystem::path stuck = fake.folder() / "stuck";
    // exec keeps the process id, so the id the shell wrote is also that of the sleep that has to
    // be killed.
    test::writeAll(stuck, "#!/bin/sh\necho $$ > \"" + (fake.folder() / "stuck.pid").string() + "\"\nexec sleep 60\n");
    std::filesystem::permissions(stuck, std::filesystem::perms::owner_all);
    auto options = fake.options();
    options.pythonCandidates = {stuck};
    options.probeTimeLimit = std::chrono::seconds(2);
    try {
        ResolveBridge::probe(options);
        FAIL() << "the probe answered";
    } catch (const ResolveBridge::NoAnswer& e) {
        EXPECT_STREQ(e.what(), "DaVinci Resolve did not answer within 2 s. If a window is open in Resolve, close it, "
                               "then send again.");
    }
    const pid_t child = std::stoi(test::readAll(fake.folder() / "stuck.pid"));
    EXPECT_TRUE(processGone(child));
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1) << "reaped";
    EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder()));
    EXPECT_EQ(ResolveBridge::NoAnswer(std::chrono::minutes(2)).message(),
              "DaVinci Resolve did not answer within 2 minutes. If a window is open in Resolve, close it, then send "
              "again.");

    // The import itself has no limit: only Cancel ends it.
    fake.scenario["hang"] = false;
    fake.scenario["emit"] = Json::array({Json::array({"out", "DLMJSON {}\n"})});
    options = fake.options();
    // 1 ms is far less than an interpreter needs to start, so a limit that applied to the import
    // as well would end it here.
    options.probeTimeLimit = std::chrono::milliseconds(1);
    EXPECT_EQ(ResolveBridge::run("import", Json::object(), options), Json::object());
}

TEST_F(ResolveRunnerRun, StopsReadingEndlessOutputAndKillsIt)
{
    fake.scenario["flood"] = true;
    auto options = fake.options();
    // 1 << 20 is 1048576 bytes, which the failure reports as 1 MB. The child does not stop writing
    // by itself, so run has to kill it once the limit is passed.
    options.outputLimit = size_t(1) << 20;
    try {
        ResolveBridge::run("import", Json::object(), options);
        FAIL() << "the run ended without a failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f, Failure::script("more than 1 MB of output"));
    }
    EXPECT_TRUE(processGone(fake.launch().at("pid").get<pid_t>()));
    EXPECT_TRUE(noRunFolderLeft(fake.temporaryFolder()));
}

} // namespace
} // namespace kn
