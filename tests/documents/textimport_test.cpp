/*
 * Checks how files become text: Word documents through an external converter, other files directly
 * by their content, and which folder the program works in. Tests that need real conversions are
 * skipped when no converter is found; the failure cases put a shell script in its place through
 * LEXARO_SOFFICE. Each test builds its files in temporary folders and, where it matters, lists the
 * folder afterwards to show that the import left nothing there. Several tests change the
 * environment or the current folder, which belong to the whole process, so they must not run side
 * by side in one process.
 */
#include "documents/textimport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/clients/officeconvert.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
namespace fs = std::filesystem;

namespace {

fs::path sampleDoc() {
    return fs::path(LEXARO_TEST_DATA) / "textpane" / "sample.doc";
}

// A converter stand-in: a script that behaves as told.
fs::path fakeConverter(const test::TempDir& dir, const std::string& body) {
    // The name is fixed, so a second call with the same folder replaces the earlier script.
    // Without the execute permission set below the script could not be started.
    const fs::path p = dir / "fake-soffice";
    test::writeFile(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

bool anyTempRtf(const fs::path& folder) {
    return fs::exists(folder / "temp.rtf");
}

// The names in a folder, sorted.
std::vector<std::string> entries(const fs::path& folder) {
    // Directory iteration has no defined order, so the names are sorted to allow comparison with a
    // fixed list.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(TextImport, WordDocumentsGoThroughTheConverterWhateverTheCaseOfTheExtension) {
    if (office::FindConverter().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    test::TempDir work;
    for (const char* name : {"Letter.DOC", "letter.doc", "report.Docx"}) {
        fs::path doc = work / name;
        // Only "report.Docx" matches. The other two names are plain copies of the sample,
        // differing in the case of the extension.
        if (std::string(name).find("ocx") != std::string::npos ||
            std::string(name).find("Docx") != std::string::npos) {
            // A real .docx made from the same document.
            auto r = test::runProcess(
                {office::FindConverter().string(),
                 "-env:UserInstallation=file://" + (work.path() / "profile").string(), "--headless",
                 "--convert-to", "docx", "--outdir", work.path().string(), sampleDoc().string()});
            ASSERT_EQ(r.exitCode, 0) << r.output;
            // The converter names its output after the source, sample.docx; the rename gives it
            // the mixed-case extension that this row is about.
            fs::rename(work / "sample.docx", doc);
        } else {
            fs::copy_file(sampleDoc(), doc, fs::copy_options::overwrite_existing);
        }
        const LoadedText t = LoadTextFile(doc, work.path());
        EXPECT_EQ(t.kind, LoadedKind::WordImport) << name;
        EXPECT_NE(t.text.find("Lexaro test document"), std::string::npos) << name << ": " << t.text;
        // The accents and the ampersand show that the text arrives as UTF-8 with nothing left
        // escaped.
        EXPECT_NE(t.text.find("caf\xC3\xA9 & na\xC3\xAFve"), std::string::npos)
            << name << ": " << t.text;
        EXPECT_NE(t.text.find("Third paragraph."), std::string::npos) << name;
        EXPECT_TRUE(t.document.paragraphs.empty()) << "an import carries no formatting";
        EXPECT_FALSE(anyTempRtf(work.path())) << name << ": temp.rtf left behind";
    }
}

TEST(TextImport, ACacheFolderWithSpacesAndHashStillConverts) {
    if (office::FindConverter().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    test::TempDir work;
    // LibreOffice takes its profile folder as a file URL, where a bare # starts a fragment and %41
    // reads as the letter A. Unless the path is escaped, the profile would land in a different
    // folder, which the last check of this test would notice.
    test::ScopedEnv cache("XDG_CACHE_HOME", (work / "cache dir #1 %41").string());
    fs::copy_file(sampleDoc(), work / "a.doc");
    const LoadedText t = LoadTextFile(work / "a.doc", work.path(), std::chrono::seconds(60));
    EXPECT_NE(t.text.find("Lexaro test document"), std::string::npos);
    EXPECT_TRUE(fs::exists(work / "cache dir #1 %41" / "lexaro" / "office-profile" / "user"))
        << "the profile went elsewhere";
}

TEST(TextImport, TwoImportsAtOnceInOneFolderBothSucceed) {
    if (office::FindConverter().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // Two copies of the program started from the same folder.
    test::TempDir a;
    // Both names refer to one folder on purpose: the two imports have to keep their temporary
    // files apart by themselves.
    const test::TempDir& b = a;
    fs::copy_file(sampleDoc(), a / "a.doc");
    fs::copy_file(sampleDoc(), b / "b.doc");
    // Each thread writes only its own string, and the strings are read after both joins, so no
    // lock is needed. An empty string means success.
    std::string errorA, errorB;
    // Exceptions are turned into text here because one that escaped a thread would end the whole
    // test program.
    auto import = [](const fs::path& doc, const fs::path& folder, std::string& error) {
        try {
            const LoadedText t = LoadTextFile(doc, folder, std::chrono::seconds(60));
            if (t.text.find("Lexaro test document") == std::string::npos)
                error = "wrong text: " + t.text;
        } catch (const std::exception& e) {
            error = e.what();
        }
    };
    // std::thread copies its arguments; std::ref lets the lambda write to the caller's string
    // instead.
    std::thread first(import, a / "a.doc", a.path(), std::ref(errorA));
    std::thread second(import, b / "b.doc", b.path(), std::ref(errorB));
    first.join();
    second.join();
    EXPECT_EQ(errorA, "");
    EXPECT_EQ(errorB, "");
    EXPECT_EQ(entries(a.path()), (std::vector<std::string>{"a.doc", "b.doc"}));
}

TEST(TextImport, ConverterProblemsLeaveNoTemporaryFile) {
    // The script and the converter's cache go into tools, so that work holds only the document and
    // temp.rtf and its listing can be compared exactly.
    test::TempDir work, tools;
    // A converter profile of its own: imports running in other test processes hold the shared one.
    test::ScopedEnv cache("XDG_CACHE_HOME", (tools / "cache").string());
    const fs::path doc = work / "a.doc";
    test::writeFile(doc, "not really a document");
    // The broken-file script loops over its arguments to reach the last one, creates an empty file
    // of that name and then fails. This covers a converter that leaves partial output behind.
    struct Row {
        const char* what;
        std::string script;  // empty: no converter at all
        std::string expect;
        std::chrono::milliseconds timeout;
    } rows[] = {
        {"no converter", "", office::kNoConverterMessage, std::chrono::seconds(5)},
        {"converter fails", "echo 'Error: source file could not be loaded' >&2; exit 1",
         "Error: source file could not be loaded", std::chrono::seconds(5)},
        {"converter succeeds but writes nothing", "exit 0", "could not be converted",
         std::chrono::seconds(5)},
        {"converter writes a broken file then fails",
         "for a; do out=$a; done; : > \"$out\"; echo 'crashed' >&2; exit 134", "crashed",
         std::chrono::seconds(5)},
        {"converter hangs", "sleep 60", "did not finish", std::chrono::milliseconds(700)},
    };
    for (const auto& r : rows) {
        // The overrides sit in optionals because each row needs a different set; they are dropped
        // at the end of each pass, before the next row sets its own.
        std::optional<test::ScopedEnv> path, soffice;
        if (r.script.empty()) {
            // This folder is never created, so a search along PATH finds no converter even on a
            // machine that has one.
            path.emplace("PATH", (tools.path() / "empty").string());
            soffice.emplace("LEXARO_SOFFICE", std::nullopt);
        } else {
            soffice.emplace("LEXARO_SOFFICE", fakeConverter(tools, r.script).string());
        }
        // A file of that name that the person keeps there is not the import's.
        test::writeFile(work / "temp.rtf", "the person's own");
        const auto start = std::chrono::steady_clock::now();
        try {
            LoadTextFile(doc, work.path(), r.timeout);
            ADD_FAILURE() << r.what << ": no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(r.expect), std::string::npos)
                << r.what << ": " << e.what();
        }
        // The hanging script sleeps for 60 seconds, so staying below 30 proves that the import
        // stopped waiting at its timeout instead of outlasting the script.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << r.what;
        // The content is compared as well as the name, so an import that overwrote the file and
        // put another in its place would fail.
        EXPECT_EQ(test::readFile(work / "temp.rtf"), "the person's own") << r.what;
        EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"a.doc", "temp.rtf"}))
            << r.what << ": the import left something behind";
    }
}

TEST(TextImport, HangingConverterIsStoppedWithEverythingItStarted) {
    test::TempDir work, tools;
    test::ScopedEnv cache("XDG_CACHE_HOME", (tools / "cache").string());
    // The script stores the process id of its background sleep here; the test needs it because
    // that process is a grandchild it has no other handle on.
    const fs::path pidFile = tools / "child.pid";
    // The converter starts a helper of its own and both hang.
    test::ScopedEnv soffice(
        "LEXARO_SOFFICE",
        fakeConverter(tools, "sleep 300 & echo $! > " + pidFile.string() + "; wait").string());
    test::writeFile(work / "a.DOC", "x");
    EXPECT_THROW(LoadTextFile(work / "a.DOC", work.path(), std::chrono::milliseconds(500)),
                 std::runtime_error);
    // std::stoi stops at the line end that echo wrote after the number.
    const int child = std::stoi(test::readFile(pidFile));
    bool gone = false;
    // A killed process keeps its id until it has been reaped, so the check is repeated for up to
    // 100 x 20 ms, about two seconds.
    for (int i = 0; i < 100 && !gone; ++i) {
        // Signal 0 delivers nothing and only reports whether the process can be signalled; failure
        // is taken to mean that it is gone.
        gone = ::kill(child, 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the converter's helper process is still running";
}

TEST(TextImport, OtherFilesLoadAsTextOrRichText) {
    test::TempDir work;
    // Bytes that are not valid UTF-8 are read as Latin-1 for the whole file: in "ab\xE6\x97" the
    // cut-off sequence becomes the two characters E6 and 97, each written as two bytes. C0 AF is
    // an overlong form of the slash and is treated the same way. The last row shows that the
    // content decides on rich text, not the extension.
    struct Row {
        const char* name;
        std::string bytes;
        LoadedKind kind;
        std::string text;
    } rows[] = {
        {"utf8.txt", "caf\xC3\xA9\nline two", LoadedKind::PlainText, "caf\xC3\xA9\nline two"},
        {"bom.txt", "\xEF\xBB\xBFhello", LoadedKind::PlainText, "hello"},
        {"latin1.txt",
         "caf\xE9 \xA3"
         "5",
         LoadedKind::PlainText,
         "caf\xC3\xA9 \xC2\xA3"
         "5"},
        {"truncated-utf8.txt", "ab\xE6\x97", LoadedKind::PlainText, "ab\xC3\xA6\xC2\x97"},
        {"overlong.txt", "\xC0\xAF", LoadedKind::PlainText, "\xC3\x80\xC2\xAF"},
        {"empty.txt", "", LoadedKind::PlainText, ""},
        {"noext", "just text", LoadedKind::PlainText, "just text"},
        {"styled.rtf", "{\\rtf1\\ansi {\\b Bold} text\\par}", LoadedKind::RichText, "Bold text"},
        {"rtf-named.txt", "{\\rtf1 inside}", LoadedKind::RichText, "inside"},
    };
    for (const auto& r : rows) {
        test::writeFile(work / r.name, r.bytes);
        const LoadedText t = LoadTextFile(work / r.name, work.path());
        EXPECT_EQ(t.kind, r.kind) << r.name;
        // Rich text carries its words in the parsed document, the other kinds in the text field.
        const std::string text = t.kind == LoadedKind::RichText ? t.document.plainText() : t.text;
        EXPECT_EQ(text, r.text) << r.name;
    }
    EXPECT_THROW(LoadTextFile(work / "missing.txt", work.path()), std::runtime_error);
}

TEST(TextImport, WorkingFolderFallsBackWhenTheCurrentFolderIsReadOnly) {
    test::TempDir dir;
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(WorkingFolder(), dir.path());
    // Later tests share the current folder, and this one is removed with the test.
    fs::current_path(saved);
    // A read-only folder: checked in a child without root's override.
    fs::create_directories(dir / "ro");
    // Replaces all permission bits, leaving read and search but no write for anybody.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // The child may run under another user id and needs search permission on the parent folder to
    // reach the two folders inside.
    fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    test::writeFile(dir / "home-marker", "");
    fs::create_directories(dir / "home");
    fs::permissions(dir / "home", fs::perms::all);
    // The user id and the environment are changed in a child, so the test process keeps its own.
    // The child reports through exit codes 10 to 13, one per failed step, since a failed
    // expectation there would not reach the parent. It leaves by _exit, which runs no destructors
    // and so keeps the temporary folder for the parent.
    pid_t pid = fork();
    if (pid == 0) {
        // Root passes permission checks regardless of the mode bits, so the read-only folder would
        // look writable.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("HOME", (dir / "home").c_str(), 1);
        if (::chdir((dir / "ro").c_str()) != 0)
            _exit(11);
        const fs::path w = WorkingFolder();
        if (w != dir / "home" / ".cache" / "lexaro" / "work")
            _exit(12);
        if (::access(w.c_str(), W_OK) != 0)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code exists only if the child ended normally; death by a signal is reported here
    // instead.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Root can write into the installed program folder; pages must still not
// land there, nor in a folder that belongs to someone else.
TEST(TextImport, WorkingFolderIsTheCurrentFolderOnlyWhenItIsThePersonsOwn) {
    // The facts are passed in as values, so root's cases can be tested without being root.
    // Ownership and write access are both required, but do not suffice: /usr/lib/lexaro is refused
    // to root, who owns it. /usrlocal/x is accepted, which shows that /usr is matched as a whole
    // path component and not as a string prefix.
    const struct {
        const char* folder;
        uid_t owner;
        bool writable;
        uid_t person;
        bool own;
    } rows[] = {
        {"/home/ana/work", 1000, true, 1000, true},
        {"/home/ana/work", 1000, false, 1000, false},
        {"/srv/shared", 1001, true, 1000, false},
        {"/usr/lib/lexaro", 0, true, 0, false},
        {"/usr", 0, true, 0, false},
        {"/", 0, true, 0, false},
        {"/etc/lexaro", 0, true, 0, false},
        {"/opt/lexaro/bin", 0, true, 0, false},
        {"/root", 0, true, 0, true},
        {"/usrlocal/x", 0, true, 0, true},
        {"/tmp/build/bin", 0, true, 0, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(IsOwnWorkingFolder(r.folder, r.owner, r.writable, r.person), r.own) << r.folder;
}

TEST(TextImport, WorkingFolderLeavesSystemFoldersAlone) {
    test::TempDir run;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", run.path().string());
    const fs::path saved = fs::current_path();
    fs::current_path("/usr");
    const fs::path w = WorkingFolder();
    // Restored before the comparison, so that a mismatch cannot leave later tests in /usr.
    fs::current_path(saved);
    EXPECT_EQ(w, run / "lexaro");
}
