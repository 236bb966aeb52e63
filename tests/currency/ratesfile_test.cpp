// The rates document as the reader sees it, the rates file (lines, atomic
// replacement, location) and the file dates of the label.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "currency/playdates.h"
#include "currency/rates.h"
#include "tests/currency/ratespeers.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace lexaro {
namespace {

// A table whose entries all differ from anything a document holds.
RateTable previousTable() {
    RateTable t{};
    // Entry 0 becomes 1000 and entry 5 becomes 1005. The values also differ from one another, so
    // an entry that ended up at the wrong index shows as clearly as one that was overwritten.
    for (int i = 0; i < kRateCount; ++i) t[i] = 1000 + i;
    return t;
}

// ---- Reading documents ------------------------------------------------------

struct DocRow {
    const char* name;
    const char* fixture;
    // In these rows container and day are either both true or both false. A container without a
    // day element is an error, so that case belongs to BadRow below.
    bool container;
    bool day;
    std::map<std::string, double> changed;  // every entry not listed keeps its previous value
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DocRow. Without it a failure would print the raw bytes of the struct instead of the row's
// name.
void PrintTo(const DocRow& row, std::ostream* os) {
    *os << row.name;
}

class ReadDocumentTest : public ::testing::TestWithParam<DocRow> {};

TEST_P(ReadDocumentTest, ChangesOnlyTheCurrenciesItLists) {
    const DocRow& row = GetParam();
    RateTable table = previousTable();
    const RatesRead read = ReadRatesDocument(test::rateFixture(row.fixture), table);
    EXPECT_EQ(read.containerFound, row.container);
    EXPECT_EQ(read.dayFound, row.day);
    // The loop below walks RateCodes only, so a code in changed that the table does not know would
    // go unnoticed there. Comparing the count catches it.
    EXPECT_EQ(read.matched, static_cast<int>(row.changed.size()));
    for (int i = 0; i < kRateCount; ++i) {
        const auto it = row.changed.find(std::string(RateCodes[i]));
        // For era2005 the USD entry must be 1.2773, while an unlisted currency at index 7 must
        // still be 1007.
        EXPECT_DOUBLE_EQ(table[i], it == row.changed.end() ? 1000 + i : it->second) << RateCodes[i];
    }
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// made of letters, digits and underscores. The row first_child_not_the_day matches no currency and
// still reads without an error; StoreRatesFile refuses that same fixture further down.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadDocumentTest,
    ::testing::Values(
        DocRow{
            "today", "today.xml", true, true, {{"USD", 1.1512},  {"JPY", 165.67},  {"BGN", 1.9558},
                                               {"CZK", 24.788},  {"DKK", 7.4596},  {"GBP", 0.85165},
                                               {"HUF", 403.13},  {"PLN", 4.2728},  {"SEK", 11.0255},
                                               {"CHF", 0.9327},  {"ISK", 143.8},   {"NOK", 11.5165},
                                               {"TRY", 45.3954}, {"AUD", 1.7753},  {"CAD", 1.5683},
                                               {"HKD", 9.0375},  {"KRW", 1577.52}, {"NZD", 1.9216},
                                               {"SGD", 1.4757},  {"ZAR", 20.5687}}},
        DocRow{
            "era2005",
            "era2005.xml",
            true,
            true,
            {{"USD", 1.2773},  {"JPY", 136.01},  {"CYP", 0.5842}, {"CZK", 29.974}, {"DKK", 7.4429},
             {"EEK", 15.6466}, {"GBP", 0.68955}, {"HUF", 244.15}, {"LTL", 3.4528}, {"LVL", 0.6961},
             {"MTL", 0.4318},  {"PLN", 3.9715},  {"SEK", 9.0833}, {"SIT", 239.73}, {"SKK", 38.325},
             {"CHF", 1.5508},  {"ISK", 80.59},   {"NOK", 8.3545}, {"BGN", 1.9559}, {"ROL", 36585},
             {"TRY", 1.7049},  {"AUD", 1.6541},  {"CAD", 1.5835}, {"HKD", 9.9623}, {"NZD", 1.7918},
             {"SGD", 2.0933},  {"KRW", 1396.66}, {"ZAR", 7.6875}}},
        DocRow{"usd_jpy", "usd_jpy.xml", true, true, {{"USD", 1.2983}, {"JPY", 137.12}}},
        DocRow{"last_container_wins",
               "two_containers.xml",
               true,
               true,
               {{"USD", 1.2222}, {"CHF", 1.5508}}},
        DocRow{"first_child_not_the_day", "first_not_day.xml", true, true, {}},
        DocRow{"comment_is_no_child",
               "comment_first.xml",
               true,
               true,
               {{"USD", 1.2773}, {"SEK", 9.0833}}},
        DocRow{"rate_without_point", "no_point.xml", true, true, {{"DKK", 7.0}, {"ROL", 36585.0}}},
        DocRow{"names_are_case_sensitive", "lower_case.xml", false, false, {}},
        DocRow{"html_without_container", "no_container.xml", false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadRow {
    const char* name;
    // This is the text itself, not a fixture name, so that a row can hold a short document inline.
    std::string document;
    bool conversion;      // ConversionError, else RatesDocumentError
    const char* message;  // exact, or nullptr
};

void PrintTo(const BadRow& row, std::ostream* os) {
    *os << row.name;
}

class BadDocumentTest : public ::testing::TestWithParam<BadRow> {};

// The document is tried twice. The direct read settles which exception it raises and with what
// message; the load from a file then checks that the table stays whole.
TEST_P(BadDocumentTest, FailsAndLoadLeavesTableAndLabelDate) {
    const BadRow& row = GetParam();
    RateTable table = previousTable();
    try {
        ReadRatesDocument(row.document, table);
        ADD_FAILURE() << "read without error";
    } catch (const ConversionError& e) {
        EXPECT_TRUE(row.conversion) << e.what();
        // The rows truncated, html_page and empty_body leave message null, so for them only the
        // exception type counts.
        if (row.message) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    } catch (const RatesDocumentError& e) {
        EXPECT_FALSE(row.conversion) << e.what();
        if (row.message) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }

    // Loaded from a file, nothing of it reaches the table.
    test::TempDir dir;
    test::writeFile(dir / kRatesFileName, row.document);
    // The table is filled afresh because the direct read may have written entries before it threw.
    // Leaving the table untouched is demanded of LoadRatesFile only.
    table = previousTable();
    EXPECT_ANY_THROW(LoadRatesFile(dir / kRatesFileName, table));
    EXPECT_EQ(table, previousTable());
}

// A missing rate attribute is reported as the empty text ''. The comma row names its other
// elements a, d and r and still gets as far as converting the rate, so of the element names only
// Cube matters there.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, BadDocumentTest,
    ::testing::Values(BadRow{"truncated", test::rateFixture("truncated.xml"), false, nullptr},
                      BadRow{"html_page", test::rateFixture("error_page.xml"), false, nullptr},
                      BadRow{"empty_body", "", false, nullptr},
                      BadRow{"container_without_children", test::rateFixture("empty_container.xml"),
                             false, "The rates document's container \"Cube\" holds no day element"},
                      // USD and JPY come before the bad entry: still no half update.
                      BadRow{"rate_without_rate", test::rateFixture("missing_rate.xml"), true,
                             "'' is not a valid integer value"},
                      BadRow{"rate_with_comma",
                             "<a><Cube><d><r currency='USD' rate='1,2773'/></d></Cube></a>", true,
                             "'1,2773' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent file is a normal result, reported through fileFound, whereas a file with a bad
// document makes LoadRatesFile throw.
TEST(LoadRatesFile, MissingFileChangesNothing) {
    test::TempDir dir;
    RateTable table = previousTable();
    const RatesLoad load = LoadRatesFile(dir / kRatesFileName, table);
    EXPECT_FALSE(load.fileFound);
    EXPECT_FALSE(load.dayFound);
    EXPECT_EQ(table, previousTable());
    fs::create_directory(dir / kRatesFileName);  // a folder is no rates file either
    EXPECT_FALSE(LoadRatesFile(dir / kRatesFileName, table).fileFound);
}

TEST(LoadRatesFile, LabelDateIsTheFilesLastWriteNotTheBanksDay) {
    test::TempDir dir;
    const fs::path file = dir / kRatesFileName;
    struct Row {
        const char* fixture;
        int y, m, d;
        bool day;
    };
    for (const Row& r :
         {Row{"era2005.xml", 2021, 3, 5, true}, Row{"first_not_day.xml", 1999, 12, 31, true},
          Row{"lower_case.xml", 2010, 1, 2, false}}) {
        test::writeFile(file, test::rateFixture(r.fixture));
        // This has to come after writeFile, because writing sets the last-write time to now.
        test::setLocalWriteDay(file, r.y, r.m, r.d);
        RateTable table{};
        const RatesLoad load = LoadRatesFile(file, table);
        EXPECT_TRUE(load.fileFound);
        EXPECT_EQ(load.dayFound, r.day) << r.fixture;
        if (!r.day)
            continue;
        ASSERT_TRUE(load.fileDate.isValid()) << r.fixture;
        EXPECT_EQ(load.fileDate.date(), QDate(r.y, r.m, r.d));
        const std::string date =
            QDate(r.y, r.m, r.d).toString(QStringLiteral("dd.MM.yyyy")).toStdString();
        // The first argument picks the language: 1 gives the French text, while 0 and 2 both give
        // the English one. For the first row the label ends in 05.03.2021, the day set on the
        // file.
        EXPECT_EQ(UpdateLabelText(0, load.fileDate), "Currency rates updated on " + date);
        EXPECT_EQ(UpdateLabelText(1, load.fileDate), "Conversions mises \xC3\xA0 jour le " + date);
        EXPECT_EQ(UpdateLabelText(2, load.fileDate), "Currency rates updated on " + date);
    }
}

// ---- The stored file ----------------------------------------------------------

TEST(RatesFileText, EveryLineEndsWithCrLf) {
    // LF, CR and CR LF each count as one line end and come out as CR LF. A missing last line end
    // is added, an existing one is not doubled, and empty text stays empty. In "a\n\r\nb" the LF
    // ends "a", the CR LF ends an empty line, and "b" gets its own end, which gives
    // "a\r\n\r\nb\r\n".
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb", "a\r\nb\r\n"},
        {"a\n\nb", "a\r\n\r\nb\r\n"},
        {"a\r\n\r\n", "a\r\n\r\n"},
        {"\n", "\r\n"},
        {"a\n\r\nb", "a\r\n\r\nb\r\n"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(RatesFileText(in), out) << testing::PrintToString(in);
}

TEST(StoreRatesFile, WritesLinesAndReplacesOnlyWithAGoodDocument) {
    test::TempDir dir;
    const fs::path file = dir / kRatesFileName;
    const std::string good = test::rateFixture("era2005.xml");
    StoreRatesFile(good, file);
    const std::string stored = test::readFile(file);
    EXPECT_EQ(stored, RatesFileText(good));
    // These checks look at the bytes directly, since the comparison above takes its expected value
    // from RatesFileText itself.
    EXPECT_EQ(stored.substr(stored.size() - 2), "\r\n");
    EXPECT_EQ(stored.find("\n\n"), std::string::npos);
    for (std::size_t at = stored.find('\n'); at != std::string::npos;
         at = stored.find('\n', at + 1))
        ASSERT_EQ(stored[at - 1], '\r') << "bare line feed at " << at;

    // Storing is stricter than reading: no_container, first_not_day and lower_case pass
    // ReadRatesDocument without an exception but match no currency, and must be refused here.
    for (const char* bad :
         {"truncated.xml", "error_page.xml", "no_container.xml", "empty_container.xml",
          "missing_rate.xml", "first_not_day.xml", "lower_case.xml"}) {
        // For missing_rate.xml the reader raises ConversionError, yet from StoreRatesFile the
        // failure must be catchable as RatesDocumentError.
        EXPECT_THROW(StoreRatesFile(test::rateFixture(bad), file), RatesDocumentError) << bad;
        EXPECT_EQ(test::readFile(file), stored) << bad;
    }
    // Nothing left behind but the file itself.
    int entries = 0;
    // Seven refused attempts came before this, so a temporary file left by any of them would raise
    // the count above 1.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        ++entries;
        EXPECT_EQ(e.path(), file);
    }
    EXPECT_EQ(entries, 1);

    StoreRatesFile(test::rateFixture("usd_jpy.xml"), file);
    EXPECT_EQ(test::readFile(file), RatesFileText(test::rateFixture("usd_jpy.xml")));
}

TEST(StoreRatesFile, KeepsRightsAndCreatesTheFolder) {
    test::TempDir dir;
    // Neither "data" nor "lexaro" exists yet, so the first store has to create both levels.
    const fs::path file = dir / "data" / "lexaro" / kRatesFileName;
    StoreRatesFile(test::rateFixture("usd_jpy.xml"), file);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));
    // 0640 differs from the 0644 a new file gets, so the last check can tell rights carried over
    // from the old file from rights set anew.
    fs::permissions(file, fs::perms(0640));
    StoreRatesFile(test::rateFixture("era2005.xml"), file);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
}

// ---- Where the file lives ----------------------------------------------------

TEST(RatesFileLocation, ProgramFolderOrUserDataFolder) {
    test::TempDir dir;
    {
        test::ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(RatesFileLocation("/opt/lexaro", true),
                  fs::path("/opt/lexaro/CurrencyRates.xml"));
        EXPECT_EQ(RatesFileLocation("/opt/lexaro", false),
                  fs::path("/xdg/data/lexaro/CurrencyRates.xml"));
    }
    // Unset, empty and relative values of XDG_DATA_HOME all lead to the same fallback below HOME.
    for (const std::optional<std::string>& xdg :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/data")}) {
        test::ScopedEnv x("XDG_DATA_HOME", xdg);
        test::ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(RatesFileLocation("/opt/lexaro", false),
                  fs::path("/home/someone/.local/share/lexaro/CurrencyRates.xml"));
    }
    // Declared after dir, so it is destroyed first and the process leaves the folder before the
    // folder is removed.
    test::ScopedCwd cwd(dir.path());
    EXPECT_TRUE(IsFolderWritable(dir.path()));
    // The expected path starts from fs::current_path() because the system reports the working
    // directory with symbolic links resolved, which may be spelled differently from dir.path().
    EXPECT_EQ(RatesFilePath(), fs::current_path() / kRatesFileName);
}

TEST(RatesFileLocation, ReadOnlyProgramFolder) {
    test::TempDir dir;
    fs::create_directory(dir / "program");
    fs::create_directory(dir / "data");
    fs::permissions(dir / "program", fs::perms(0555));
    fs::permissions(dir / "data", fs::perms(0777));
    // The child may run under another user id, which needs search permission on this parent folder
    // to reach the two folders inside it.
    fs::permissions(dir.path(), fs::perms(0755));
    // Checked in a child that has no root override, as a user of an installed copy.
    const pid_t pid = ::fork();
    // Every way out of the child is _exit, which runs no destructors and flushes no inherited
    // output. Otherwise the child could delete the parent's temporary folder or print test output
    // twice.
    if (pid == 0) {
        // Root ignores the permission bits, so the folder would look writable to it. Setting the
        // real, effective and saved ids together leaves the child no way back to root.
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(10);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // RatesFilePath takes no argument and goes by the current directory, so the change must
        // come before the call.
        if (::chdir((dir / "program").c_str()) != 0)
            ::_exit(11);
        if (IsFolderWritable(dir / "program"))
            ::_exit(12);
        if (RatesFilePath() != dir / "data" / "lexaro" / kRatesFileName)
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    // The code names the step that failed: 10 changing the user, 11 entering the folder, 12 the
    // folder counted as writable, 13 a wrong path.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RatesDocumentUrl, HostPlusFixedPath) {
    EXPECT_EQ(RatesDocumentUrl("https://www.ecb.europa.eu"),
              "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml");
    // A trailing slash on the host does not double the one that starts the path, and a path
    // already in the host is kept. The test hosts rely on the latter to tell their cases apart.
    EXPECT_EQ(RatesDocumentUrl("http://127.0.0.1:8080/"),
              "http://127.0.0.1:8080/stats/eurofxref/eurofxref-daily.xml");
    EXPECT_EQ(RatesDocumentUrl("http://h/mirror"),
              "http://h/mirror/stats/eurofxref/eurofxref-daily.xml");
}

// ---- PlayDates ------------------------------------------------------------------

QDateTime localNoon(int y, int m, int d) {
    // Noon keeps the date well away from midnight and from the usual hours of clock changes.
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::LocalTime);
}

TEST(PlayDates, TimesOfAFileAsLocalDateTimes) {
    test::TempDir dir;
    const fs::path file = dir / "f.txt";
    test::writeFile(file, "x");
    const QDateTime access = localNoon(2004, 6, 1), write = localNoon(2005, 2, 13);
    // utimensat expects the access time first and the write time second. The 250'000'000
    // nanoseconds are the 250 ms added to the expected access time below.
    const timespec times[2] = {{access.toSecsSinceEpoch(), 250'000'000},
                               {write.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    QDateTime creation, lastWrite, lastAccess;
    ASSERT_TRUE(GetFileTimes(file.string(), creation, lastWrite, lastAccess));
    EXPECT_EQ(lastWrite, write);
    EXPECT_EQ(lastAccess, access.addMSecs(250));
    // Comparing two QDateTime values compares instants, so local time has to be checked
    // separately.
    EXPECT_EQ(lastWrite.timeSpec(), Qt::LocalTime);

    struct Row {
        int kind;
        QDateTime expected;
    };
    // Kinds 0, 1 and 2 select creation, last write and last access. Any other kind still returns
    // true for an existing file but leaves the caller's value as it was. The creation time cannot
    // be set by utimensat, so kind 0 is compared with what GetFileTimes returned.
    const QDateTime untouched = localNoon(1990, 1, 1);
    for (const Row& r : {Row{0, creation}, Row{1, write}, Row{2, access.addMSecs(250)},
                         Row{3, untouched}, Row{-1, untouched}}) {
        QDateTime got = untouched;
        EXPECT_TRUE(GetFileDate(file.string(), got, r.kind)) << r.kind;
        EXPECT_EQ(got, r.expected) << r.kind;
    }
}

TEST(PlayDates, MissingOrUnreadableFile) {
    test::TempDir dir;
    std::vector<fs::path> files = {dir / "missing.txt"};
    // Root could open the locked file despite its rights, so the row is added for other users
    // only.
    if (::geteuid() != 0) {
        test::writeFile(dir / "locked.txt", "x");
        fs::permissions(dir / "locked.txt", fs::perms::none);
        files.push_back(dir / "locked.txt");
    }
    for (const fs::path& f : files) {
        // The values start out non-null, so finding them null proves that the failed call reset
        // them.
        QDateTime c = localNoon(2000, 1, 1), w = c, a = c;
        EXPECT_FALSE(GetFileTimes(f.string(), c, w, a)) << f;
        EXPECT_TRUE(c.isNull() && w.isNull() && a.isNull()) << f;
        // Kind 3 is included because a missing file must reset the date even for a kind that
        // leaves it alone when the file exists.
        for (int kind : {0, 1, 2, 3}) {
            QDateTime d = localNoon(2000, 1, 1);
            EXPECT_FALSE(GetFileDate(f.string(), d, kind));
            EXPECT_TRUE(d.isNull());
        }
    }
}

}  // namespace
}  // namespace lexaro
