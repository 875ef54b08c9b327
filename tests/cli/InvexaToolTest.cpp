// The invexa tool: exit statuses, messages, settings edits, the catalogue, the real program on a demo folder. The
// table's commands run in a folder whose path is longer than 259 characters, beyond the folder paths of up to 259
// characters that the program must handle.
#include "cli/InvexaTool.h"
#include "base/Cp1252.h"
#include "cli/TerminalProgress.h"
#include "config/SettingsEditor.h"
#include "data/ResultsDatabase.h"
#include "data/ScanFileWriter.h"
#include "pgsql/PgResultsStore.h"
#include "support/ChildProcess.h"
#include "support/PgTestStore.h"
#include "support/TempDir.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace invexa;
using namespace invexa::test;
namespace fs = std::filesystem;

namespace {

struct TRun {
    int Status;
    std::string Out, Err;
};

// Where the tool says the results table is.
std::string Where(const std::string &dir) {
    return PgTestStore().empty() ? dir + "/Results.sqlite" : TPgConnection(PgTestStore()).Server();
}

// args: the words after "-C dir" (none when dir is empty), separated by "|".
TRun Tool(const std::string &dir, const std::string &args) {
    PgTestStore();
    std::vector<std::string> words;
    if (!dir.empty())
        words = {"-C", dir};
    for (std::size_t at = 0, end = 0; !args.empty() && end != std::string::npos; at = end + 1)
        words.push_back(args.substr(at, (end = args.find('|', at)) - at));
    std::ostringstream out, err;
    int status = RunInvexa(words, out, err);
    return {status, out.str(), err.str()};
}

TEST(InvexaTool, UsageErrorsExitTwoHelpAndVersionZero) {
    for (const auto &[args, message] :
         std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                          {"frobnicate", "Unknown command 'frobnicate'"},
                                                          {"ignore|frob|x", "Unknown command 'frob'"},
                                                          {"switch|StealthMode|maybe", ""},
                                                          {"merge|--format|xml", "xml not in {text,json}"}}) {
        TRun run = Tool(".", args);
        EXPECT_EQ(run.Status, 2) << args;
        EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
    }
    // A working folder that does not exist is an error for every command, whatever it does with the folder.
    for (const char *args : {"settings", "init", "export", "ignore|add|x", "distribution|x"}) {
        TRun run = Tool("/nonexistent/folder", args);
        EXPECT_EQ(run.Status, 1) << args;
        EXPECT_EQ(run.Err, "The working folder /nonexistent/folder does not exist or is not a folder\n") << args;
    }
    for (const auto &[args, text] : {std::pair{"--version", "1.1.2.1"}, std::pair{"--help", "merge"}}) {
        TRun run = Tool(".", args);
        EXPECT_EQ(run.Status, 0);
        EXPECT_NE(run.Out.find(text), std::string::npos) << run.Out;
    }
}

TEST(InvexaTool, TableCommandsReportWhatTheyDid) {
    TTempDir root;
    const std::string dir =
        root.File(std::string(120, 'a') + "/" + std::string(120, 'b') + "/working folder " + std::string(60, 'c'));
    fs::create_directories(dir + "/ivx");
    TRun missing = Tool(dir, "export"); // the message itself: tests/data
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Err.find("invexa init"), std::string::npos) << missing.Err;
    EXPECT_FALSE(fs::exists(dir + "/datadump.csv"));
    EXPECT_EQ(Tool(dir, "init").Out, "Created the empty results table in " + Where(dir) + "\n");

    // Control characters in names reach the terminal escaped, never raw.
    ScanFileWriter::WriteFile(dir + "/ivx/alice.ivx", {{"M", "A", "1.0", 1, "C:\\a.exe"}, {"M", "B", "2", -1, ""}});
    std::string bad = ScanFileWriter::Encode({{"M", "A", "1.0", 1, ""}});
    bad[0] = 44; // a text length of 300
    bad[1] = 1;
    ScanFileWriter::WriteBytes(dir + "/ivx/b\x1b[2Job\x9B.ivx", bad);
    ScanFileWriter::WriteFile(dir + "/ivx/carol\r\x7F.ivx", {});
    TRun merge = Tool(dir, "merge");
    EXPECT_EQ(merge.Status, 1);
    EXPECT_EQ(merge.Out, "merged alice.ivx: 2 records for user 'alice'\nmerged carol\\x0d\\x7f.ivx: 0 records for "
                         "user 'carol\\x0d\\x7f'\nMerged 2 file(s), 2 record(s), from " +
                             dir + "/ivx\n");
    EXPECT_EQ(merge.Err, "Invalid scan data file " + dir +
                             "/ivx/b\\x1b[2Job\\x9b.ivx: text length 300 at offset 0\n"
                             "1 scan data file(s) left in place; they are merged again next time\n");
    EXPECT_FALSE(fs::exists(dir + "/ivx/alice.ivx"));
    EXPECT_TRUE(fs::exists(dir + "/ivx/b\x1b[2Job\x9B.ivx"));
    // The summary for scripts; --quiet leaves the errors only.
    ScanFileWriter::WriteFile(dir + "/ivx/d\xE9.ivx", {{"M", "C", "1", 0, ""}});
    TRun json = Tool(dir, "merge|--format|json");
    EXPECT_EQ(json.Status, 1);
    EXPECT_EQ(json.Out, "{\"files_merged\": 1, \"rows\": 1, \"folder\": \"" + dir +
                            "/ivx\",\n \"merged\": [\n   {\"file\": \"d\xC3\xA9.ivx\", \"user\": \"d\xC3\xA9\", "
                            "\"records\": 1}],\n \"files_left\": 1, \"left\": [\"Invalid scan data file " +
                            dir +
                            "/ivx/b\\\\x1b[2Job\\\\x9b.ivx: text length 300 at offset 0\"],\n \"warnings\": []}\n");
    TRun quiet = Tool(dir, "merge|--quiet");
    EXPECT_EQ(quiet.Out, "");
    EXPECT_EQ(quiet.Err, merge.Err);

    EXPECT_NE(Tool(dir, "init").Out.find("nothing changed"), std::string::npos);
    TRun exported = Tool(dir, "export");
    EXPECT_EQ(exported.Status, 0) << exported.Err;
    EXPECT_EQ(exported.Out, "Exported 3 row(s) to " + dir + "/datadump.csv\n");
    EXPECT_EQ(ReadFile(dir + "/datadump.csv").rfind("\"alice\",\"M\",\"A\",", 0), 0u); // the bytes: tests/export
    EXPECT_EQ(Tool(dir, "delete-app|M|A").Out, "Deleted 1 row(s) of M\\A\n");
    EXPECT_EQ(Tool(dir, "empty").Out, "Emptied the results table\n");
    EXPECT_EQ(Tool(dir, "export").Out, "Exported 0 row(s) to " + dir + "/datadump.csv\n");
}

// Another program holds the table's write lock, or the file is marked read-only (refused even for root): the
// commands that write say so, naming the file, after a bounded wait for a lock, and change nothing (a scan file
// waits); one that only reads goes ahead while it can read.
TEST(InvexaTool, TableLockedByAnotherProgramOrReadOnlyIsNamedInTheMessage) {
    TTempDir root;
    const std::string dir = root.Path();
    ASSERT_EQ(Tool(dir, "init").Status, 0);
    ScanFileWriter::WriteFile(dir + "/alice.ivx", {{"M", "A", "1.0", 1, ""}});
    ASSERT_EQ(Tool(dir, "merge").Status, 0);
    ScanFileWriter::WriteFile(dir + "/carol.ivx", {{"M", "C", "1.0", 1, ""}});
    SQLite::Database other(dir + "/Results.sqlite", SQLite::OPEN_READWRITE);
    TResultsDatabase::SetBusyTimeoutForTests(100);
    const std::string locked =
        "The results table " + dir + "/Results.sqlite is locked by another program; try again when it has finished\n";
    // EXCLUSIVE keeps even readers out, so that the table cannot be opened; IMMEDIATE stops the first write.
    for (const char *begin : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
        other.exec(begin);
        for (const char *args : {"delete-app|M|A", "empty", "merge"}) {
            TRun run = Tool(dir, args);
            EXPECT_EQ(run.Status, 1) << args;
            EXPECT_EQ(run.Err.substr(0, locked.size()), locked) << args;
        }
        EXPECT_EQ(Tool(dir, "export").Out, begin[6] == 'I' ? "Exported 1 row(s) to " + dir + "/datadump.csv\n" : "");
        other.exec("ROLLBACK");
    }
    TResultsDatabase::SetBusyTimeoutForTests(TResultsDatabase::BusyTimeoutMs);
    EXPECT_TRUE(fs::exists(dir + "/carol.ivx"));
    fs::remove(dir + "/carol.ivx");
    ASSERT_EQ(::chmod((dir + "/Results.sqlite").c_str(), 0444), 0);
    ScanFileWriter::WriteFile(dir + "/bob.ivx", {{"M", "B", "1.0", 1, ""}});
    for (const char *args : {"delete-app|M|A", "empty", "merge"}) {
        TRun run = Tool(dir, args);
        EXPECT_EQ(run.Status, 1) << args;
        EXPECT_EQ(run.Err, "The results table " + dir + "/Results.sqlite is read-only; nothing was written to it\n");
    }
    EXPECT_TRUE(fs::exists(dir + "/bob.ivx"));
    fs::create_directory(dir + "/blank"); // init puts no table into an empty file marked read-only
    std::ofstream(dir + "/blank/Results.sqlite").close();
    ASSERT_EQ(::chmod((dir + "/blank/Results.sqlite").c_str(), 0444), 0);
    EXPECT_EQ(Tool(dir + "/blank", "init").Status, 1);
    EXPECT_EQ(fs::file_size(dir + "/blank/Results.sqlite"), 0u);
    EXPECT_EQ(Tool(dir, "export").Out, "Exported 1 row(s) to " + dir + "/datadump.csv\n");
    ASSERT_EQ(::chmod((dir + "/Results.sqlite").c_str(), 0644), 0);
    EXPECT_EQ(Tool(dir, "delete-app|M|A").Out, "Deleted 1 row(s) of M\\A\n");
}

// The settings rules and the bytes a save writes are the core's (tests/config); here, each command's status and
// words, and the settings that result.
TEST(InvexaTool, SettingsEditsSayWhereTheySavedAndRefusalsChangeNothing) {
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"ignore|remove|zeta", "No entry 'zeta' in the ignore list"},
        {"switch|Bogus|on", "Unknown switch 'Bogus' (expected UseIgnoreList, SearchForExe or StealthMode)"},
    };
    TTempDir root;
    const std::string dir = root.Path(), ini = dir + "/INVEXA.INI";
    for (const char *args :
         {"ignore|add|Zeta", "ignore|add|alpha|Tool", "exe|add|Firefox|firefox.exe", "exe|add|Acrobat|acro.exe",
          "switch|useignorelist|off", "distribution|Head Office", "exe|remove|Firefox=firefox.exe"}) {
        TRun run = Tool(dir, args);
        EXPECT_EQ(run.Status, 0) << args;
        EXPECT_EQ(run.Out, "Saved " + ini + "\n");
    }
    const std::string last = ReadFile(ini);
    for (const auto &[args, message] : refusals) {
        TRun run = Tool(dir, args);
        EXPECT_EQ(run.Status, 1) << message;
        EXPECT_EQ(run.Err, message + "\n");
    }
    EXPECT_EQ(ReadFile(ini), last);
    TRun settings = Tool(dir, "settings");
    EXPECT_EQ(settings.Status, 0);
    EXPECT_EQ(settings.Out, "UseIgnoreList=0\nSearchForExe=1\nStealthMode=1\nDistribution=Head Office\n"
                            "[Ignore Apps]\nalpha\\Tool\nZeta\n[EXE Names]\nAcrobat=acro.exe\n");
    EXPECT_EQ(Tool(dir, "settings|--format|json").Out,
              "{\"UseIgnoreList\": false, \"SearchForExe\": true, \"StealthMode\": true, \"Distribution\": "
              "\"Head Office\",\n \"IgnoreApps\": [\"alpha\\\\Tool\", \"Zeta\"],\n \"ExeNames\": "
              "[\"Acrobat=acro.exe\"]}\n");
}

// Two administrators' tools adding to the ignore list at the same time: every entry reported saved is in the
// file at the end, and the sections neither touched are whole.
TEST(InvexaTool, TwoToolsSavingAtOnceLoseNoEdit) {
    TTempDir root(fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string());
    const std::string dir = root.Path(), kept = "[Switches]\r\nStealthMode=0\r\n[EXE Names]\r\nA=a.exe\r\n";
    root.Write("INVEXA.INI", kept);
    constexpr int Adds = 150;
    std::vector<pid_t> savers;
    for (const char *who : {"first", "second"}) {
        pid_t child = fork();
        if (child == 0) {
            std::ofstream reported(dir + "/" + who + ".txt");
            for (int i = 0; i < Adds; ++i) {
                const std::string entry = std::string(who) + " " + std::to_string(i);
                if (Tool(dir, "ignore|add|" + entry).Out.rfind("Saved ", 0) == 0)
                    reported << entry << "\n" << std::flush;
            }
            _exit(0);
        }
        savers.push_back(child);
    }
    for (pid_t saver : savers) {
        int status = 0;
        EXPECT_TRUE(WaitFor(saver, status, std::chrono::minutes(2)));
    }
    const std::vector<std::string> saved = TSettingsEditor(dir).Settings.IgnoreList;
    std::size_t reported = 0;
    for (const char *who : {"first", "second"}) {
        std::ifstream in(dir + "/" + who + ".txt");
        for (std::string entry; std::getline(in, entry); ++reported)
            EXPECT_NE(std::find(saved.begin(), saved.end(), entry), saved.end())
                << entry << " reported saved, but lost";
    }
    EXPECT_EQ(reported, 2u * Adds);
    EXPECT_EQ(ReadFile(dir + "/INVEXA.INI").rfind(kept, 0), 0u);
    // Whether two saves meet above is chance; a save while another holds the lock waits, every time.
    const int held = ::open((dir + "/.INVEXA.INI.lock").c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_FALSE(RunInChild([&] { return Tool(dir, "ignore|add|held").Out; }, std::chrono::seconds(1)).Finished);
    ::close(held);
}

// Text arguments reach their command exactly as typed: brackets, commas, quotes, blanks, leading dashes after "--".
// Typed UTF-8 becomes the scanners' 8-bit text when it has one, else its bytes stay. -C may follow the command.
TEST(InvexaTool, TextArgumentsReachTheirCommandAsTyped) {
    TTempDir root;
    const std::string dir = root.Path();
    ASSERT_EQ(Tool(dir, "init").Status, 0);
    ScanFileWriter::WriteFile(dir + "/alice.ivx", {{"[Acme]", "x,y", "1", 1, ""},
                                                   {"Soci\xE9t\xE9", "[p,q]", "1", 1, ""},
                                                   {"-dash", " \"q\" ", "1", 1, ""},
                                                   {"\xE4\xB8\xAD", "raw", "1", 1, ""}});
    ASSERT_EQ(Tool(dir, "merge").Status, 0);
    for (const auto &[command, args, out] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"delete-app", "[Acme]|x,y", "Deleted 1 row(s) of [Acme]\\x,y\n"},
             {"delete-app", "Soci\xC3\xA9t\xC3\xA9|[p,q]", "Deleted 1 row(s) of Soci\xE9t\xE9\\[p,q]\n"},
             {"delete-app", "--|-dash| \"q\" ", "Deleted 1 row(s) of -dash\\ \"q\" \n"},
             {"delete-app", "\xE4\xB8\xAD|raw", "Deleted 1 row(s) of \xE4\xB8\xAD\\raw\n"},
             {"distribution", "[Site, A]", "Saved " + dir + "/INVEXA.INI\n"},
             {"ignore", "add|x,y|[p,q]", "Saved " + dir + "/INVEXA.INI\n"}}) {
        TRun run = Tool("", command + "|-C|" + dir + "|" + args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, out);
    }
    EXPECT_EQ(Tool(dir, "settings").Out, "UseIgnoreList=1\nSearchForExe=1\nStealthMode=1\nDistribution=[Site, A]\n"
                                         "[Ignore Apps]\nx,y\\[p,q]\n[EXE Names]\n");
}

TEST(InvexaTool, TheRealProgramMakesMergesAndExportsADemoFolder) {
    ASSERT_NE(ToolPath(), "") << "INVEXA_TOOL names the built invexa program";
    TTempDir dir;
    const std::string demo = dir.File("demo folder");
    auto run = [&](const std::vector<std::string> &args) {
        int status = -1;
        return WaitFor(Start(ToolPath(), args), status, std::chrono::seconds(60)) && WIFEXITED(status)
                   ? WEXITSTATUS(status)
                   : -1;
    };
    ASSERT_EQ(run({"demo", demo}), 0);
    EXPECT_EQ(run({"-C", demo, "merge"}), 0);
    EXPECT_EQ(run({"-C", demo, "export"}), 0);
    EXPECT_TRUE(fs::is_empty(demo + "/ivx"));
    EXPECT_GT(fs::file_size(demo + "/datadump.csv"), 0u);
    EXPECT_EQ(run({"-C", demo, "nonsense"}), 2);
    EXPECT_EQ(run({"-C", dir.File("nowhere"), "merge"}), 1);
}

// The software catalogue through the tool: its formats on a few rows, a random table against a straightforward
// count, and the scan times the merge records.
using TRows = std::vector<std::array<std::string, 4>>; // user, maker, app, version

void Insert(const std::string &dir, const TRows &rows) {
    if (!PgTestStore().empty()) {
        TPgResultsStore store(PgTestStore());
        for (const auto &r : rows) {
            TResultRow row{0, Utf8ToCp1252(r[0]), Utf8ToCp1252(r[1]), Utf8ToCp1252(r[2]), Utf8ToCp1252(r[3]), "", {}};
            store.InsertRow(row);
        }
        return;
    }
    SQLite::Database db(dir + "/Results.sqlite", SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement st(db, "INSERT INTO Results (UserName, AppMaker, AppName, Version) VALUES (?, ?, ?, ?)");
    for (const auto &r : rows) {
        for (int i = 0; i < 4; ++i)
            st.bind(i + 1, r[i]);
        st.exec();
        st.reset();
    }
    tx.commit();
}

// The formats and filters on a few hand-counted rows, times never recorded (null); the counts themselves are held
// to a model below.
TEST(Catalogue, HandCountedRowsInEachFormat) {
    TTempDir dir;
    ASSERT_EQ(Tool(dir.Path(), "init").Status, 0);
    // alice has Acme Tool twice: one install. Makers differing in case only are lines of their own.
    Insert(dir.Path(), {{"alice", "Acme", "Tool", "1.1"},
                        {"alice", "Acme", "Tool", "1.1"},
                        {"bob", "acme", "Tool", "10.0"},
                        {"bob", "\u00c9clair, Ltd", "Say \"Hi\"", ""},
                        {"dave", "\u00e9clair", "Paint", "3"}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"catalogue", "AppMaker     AppName   Installs\n"
                      "Acme         Tool             1\n"
                      "acme         Tool             1\n"
                      "\u00e9clair       Paint            1\n"
                      "\u00c9clair, Ltd  Say \"Hi\"         1\n"},
        {"catalogue|--filter|\xe9" // Windows-1252 bytes
         "CLAIR|--format|json",
         "[\n  {\"AppMaker\": \"\u00e9clair\", \"AppName\": \"Paint\", \"Installs\": 1},\n"
         "  {\"AppMaker\": \"\u00c9clair, Ltd\", \"AppName\": \"Say \\\"Hi\\\"\", \"Installs\": 1}\n]\n"},
        {"catalogue|--filter|nothing|--format|json", "[]\n"},
        {"users|\u00c9clair, Ltd|Say \"Hi\"|--format|json", "[\n  {\"UserName\": \"bob\"}\n]\n"},
        {"computers|--format|json",
         "[\n  {\"UserName\": \"alice\", \"Rows\": 2, \"LastScan\": null, \"Merged\": null},\n"
         "  {\"UserName\": \"bob\", \"Rows\": 2, \"LastScan\": null, \"Merged\": null},\n"
         "  {\"UserName\": \"dave\", \"Rows\": 1, \"LastScan\": null, \"Merged\": null}\n]\n"},
    };
    for (const auto &[args, expected] : cases) {
        TRun run = Tool(dir.Path(), args);
        EXPECT_EQ(run.Status, 0) << args;
        EXPECT_EQ(run.Out, expected) << args;
    }
    for (const char *args : {"catalogue|--format|xml", "users|Acme", "computers|--older-than|soon"})
        EXPECT_EQ(Tool(dir.Path(), args).Status, 2) << args;
}

// Straightforward counts of a random table large enough to take several counting transactions.
TEST(Catalogue, RandomTableMatchesAStraightforwardCount) {
    const std::vector<std::string> makers = {"Acme", "ACME", "acme", "\u00c9clair", "\u00e9clair", "Zeta"},
                                   apps = {"App", "app", "Tool"}, versions = {"1.1", "10.0", "2.0", ""};
    std::mt19937 random(14);
    auto pick = [&](const std::vector<std::string> &from) { return from[random() % from.size()]; };
    auto user = [&] { return random() % 3000 ? "user" + std::to_string(random() % 3000) : ""; }; // "": one user
    TRows rows;
    for (int i = 0; i < 45000; ++i)
        rows.push_back({user(), pick(makers), pick(apps), pick(versions)});
    std::shuffle(rows.begin(), rows.end(), random);
    TTempDir dir;
    ASSERT_EQ(Tool(dir.Path(), "init").Status, 0);
    Insert(dir.Path(), rows);

    // The test's own folding: ASCII and the one accented letter of the table.
    auto fold = [](std::string s) {
        for (std::size_t at; (at = s.find("\u00c9")) != std::string::npos;)
            s.replace(at, 2, "\u00e9");
        for (char &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (bool byVersion : {false, true}) {
        std::map<std::tuple<std::string, std::string, std::string>, std::set<std::string>> users;
        for (const auto &r : rows)
            users[{r[1], r[2], byVersion ? r[3] : ""}].insert(r[0]);
        std::vector<std::tuple<long, std::string, std::string, std::string, std::string>> lines;
        for (const auto &[key, names] : users) {
            auto [m, a, v] = key;
            lines.emplace_back(-static_cast<long>(names.size()), fold(m) + '\0' + fold(a) + '\0' + fold(v), m, a, v);
        }
        std::sort(lines.begin(), lines.end());
        std::string expected = byVersion ? "AppMaker,AppName,Version,Installs\r\n" : "AppMaker,AppName,Installs\r\n";
        for (const auto &[installs, key, m, a, v] : lines)
            expected += m + "," + a + (byVersion ? "," + v : "") + "," + std::to_string(-installs) + "\r\n";
        EXPECT_EQ(Tool(dir.Path(), byVersion ? "catalogue|--versions|--format|csv" : "catalogue|--format|csv").Out,
                  expected);
    }
    std::set<std::string> tools;
    for (const auto &r : rows)
        if (r[1] == "\u00c9clair" && r[2] == "app")
            tools.insert(r[0]);
    std::vector<std::string> sorted(tools.begin(), tools.end()); // "user" and digits: bytes order is the order
    std::string expected = "UserName\r\n";
    for (const std::string &u : sorted)
        expected += u + "\r\n";
    EXPECT_EQ(Tool(dir.Path(), "users|\u00c9clair|app|--format|csv").Out, expected);
}

// The merge records each user's scan file time and its own; an older file without Scans reads as unknown
// times until a merge adds the table; emptying the table empties Scans too.
TEST(Catalogue, ScanTimesOfMergedFiles) {
    TTempDir dir;
    ASSERT_EQ(Tool(dir.Path(), "init").Status, 0);
    Insert(dir.Path(), {{"typed", "M", "A", "1"}});
    SQLite::Database(dir.Path() + "/Results.sqlite", SQLite::OPEN_READWRITE).exec("DROP TABLE Scans");
    EXPECT_EQ(Tool(dir.Path(), "computers|--format|csv").Out, "UserName,Rows,LastScan,Merged\r\ntyped,1,,\r\n");

    auto iso = [](time_t when) {
        char text[32];
        strftime(text, sizeof text, "%FT%TZ", gmtime(&when));
        return std::string(text);
    };
    const std::vector<std::pair<std::string, long>> scans = {{"alice", time(nullptr) - 86400},
                                                             {"b\u00f6b", 1700000000}};
    for (const auto &[user, mtime] : scans) {
        invexa::ScanFileWriter::WriteFile(dir.File(user + ".ivx"), {{"M", "A", "1", 1, ""}, {"M", "B", "1", 1, ""}});
        timeval times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimes(dir.File(user + ".ivx").c_str(), times), 0);
    }
    const long before = time(nullptr);
    ASSERT_EQ(Tool(dir.Path(), "merge").Status, 0);
    const long after = time(nullptr);
    SQLite::Database db(dir.Path() + "/Results.sqlite", SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT UserName, LastScan, Merged FROM Scans ORDER BY UserName");
    std::string merged[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(st.executeStep());
        EXPECT_EQ(st.getColumn(0).getString(), scans[i].first);
        EXPECT_EQ(st.getColumn(1).getInt64(), scans[i].second);
        const time_t when = st.getColumn(2).getInt64();
        EXPECT_GE(when, before);
        EXPECT_LE(when, after);
        merged[i] = iso(when);
    }
    EXPECT_FALSE(st.executeStep());
    EXPECT_EQ(Tool(dir.Path(), "computers|--format|csv").Out,
              "UserName,Rows,LastScan,Merged\r\nalice,2," + iso(scans[0].second) + "," + merged[0] +
                  "\r\nb\u00f6b,2,2023-11-14T22:13:20Z," + merged[1] + "\r\ntyped,1,,\r\n");
    // alice scanned yesterday, the other in 2023, typed never: a thousand days back keeps the last two.
    EXPECT_EQ(Tool(dir.Path(), "computers|--older-than|1000|--format|csv").Out,
              "UserName,Rows,LastScan,Merged\r\nb\u00f6b,2,2023-11-14T22:13:20Z," + merged[1] + "\r\ntyped,1,,\r\n");

    ASSERT_EQ(Tool(dir.Path(), "empty").Status, 0);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM Scans").getInt(), 0);
    EXPECT_EQ(Tool(dir.Path(), "computers|--format|csv").Out, "UserName,Rows,LastScan,Merged\r\n");
}

// The same scan files merged into either store give the same messages and the same datadump.csv, byte for byte,
// and so does a copy of Results.sqlite into the server. --store wins over INVEXA_STORE (here the server), an empty
// one choosing Results.sqlite. A URI with a password is refused, an unreachable server and refused credentials
// are named, another kind of store is refused: the scan files wait.
TEST(ToolOnPostgres, StoresGiveTheSameMessagesAndBytes) {
    ASSERT_NE(PgTestStore(), "") << "INVEXA_TEST_PG names the test server";
    TTempDir lite, pg;
    for (const TTempDir *dir : {&lite, &pg}) {
        fs::create_directory(dir->File("ivx"));
        ScanFileWriter::WriteFile(dir->File("ivx/alice.ivx"), ScanFileWriter::SampleRecords(0, 300));
        ScanFileWriter::WriteFile(
            dir->File("ivx/b\xE9la.ivx"),
            {{"Soci\xE9t\xE9 " + std::string(40, 'x'), "\x80 App", "1.2.3.4.5", -1, "C:\\\xE9"}, {"", "", "", 0, ""}});
        ScanFileWriter::WriteFile(dir->File("ivx/carol.ivx"), {});
        ScanFileWriter::WriteBytes(dir->File("ivx/dave.ivx"), std::string("\x2c\x01\0\0", 4)); // length 300
    }
    auto expectSame = [&](const TRun &a, const TRun &b, const std::string &args) {
        auto here = [&](std::string text) {
            for (std::size_t at; (at = text.find(lite.Path())) != std::string::npos;)
                text.replace(at, lite.Path().size(), pg.Path());
            return text;
        };
        EXPECT_EQ(b.Status, a.Status) << args;
        EXPECT_EQ(b.Out, here(a.Out)) << args;
        EXPECT_EQ(b.Err, here(a.Err)) << args;
        EXPECT_EQ(pg.Read("datadump.csv"), lite.Read("datadump.csv")) << args;
    };
    auto same = [&](const std::string &args) {
        TRun a = Tool(lite.Path(), "--store||" + args);
        expectSame(a, Tool(pg.Path(), args), args);
    };
    ASSERT_EQ(Tool(lite.Path(), "--store||init").Status, 0);
    const TRun merged = Tool(lite.Path(), "--store||merge");
    ASSERT_EQ(Tool(lite.Path(), "--store||export").Status, 0);
    EXPECT_EQ(Tool(lite.Path(), "copy-store|--to|" + PgTestStore()).Out,
              "Copied 302 row(s) from " + lite.File("Results.sqlite") + " to " + Where(pg.Path()) + "\n");
    same("export");
    same("catalogue|--versions");
    ASSERT_EQ(Tool(pg.Path(), "empty").Status, 0);
    expectSame(merged, Tool(pg.Path(), "merge"), "merge");
    for (const char *args : {"export", "delete-app|\x80 App|x",
                             "delete-app|Soci\xE9t\xE9 xxxxxxxxxxxxxxxxxxxxxxxx|\x80 App", "export", "empty", "export"})
        same(args);
    ScanFileWriter::WriteFile(pg.File("ivx/erin.ivx"), {{"M", "A", "1", 1, ""}});
    for (const auto &[store, message] : std::vector<std::pair<std::string, std::string>>{
             {"postgresql://invexa:secret@localhost/invexa_test", "The store URI holds a password; a PostgreSQL URI"},
             {"postgresql:///invexa_test?host=/nonexistent", "Cannot connect to the PostgreSQL server at /nonexistent "
                                                             "port 5432, database invexa_test: "},
             {"sqlite://secret", "Unknown results store: give a postgresql:// URI"},
             {std::string(std::getenv("INVEXA_TEST_PG")) + "_pw", // refused credentials: a wrong password
              "password authentication failed for user \"invexa_pw\""}}) {
        ::setenv("PGPASSWORD", "secret", 1);
        TRun run = Tool(pg.Path(), "--store|" + store + "|merge");
        ::unsetenv("PGPASSWORD");
        EXPECT_EQ(run.Status, 1) << store;
        EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("secret"), std::string::npos) << run.Err;
        EXPECT_TRUE(pg.Exists("ivx/erin.ivx")) << store;
    }
    // The server fails the batch's write (here a trigger says its disk is full): nothing of it is kept, every file
    // waits, and the message names the server.
    TPgConnection(PgTestStore())
        .Exec("CREATE FUNCTION disk_full() RETURNS trigger LANGUAGE plpgsql AS "
              "$$BEGIN RAISE EXCEPTION 'could not extend file: No space left on device'; END$$");
    TPgConnection(PgTestStore())
        .Exec("CREATE TRIGGER disk_full BEFORE INSERT ON Results FOR EACH ROW WHEN "
              "(NEW.UserName = 'erin') EXECUTE FUNCTION disk_full()");
    ScanFileWriter::WriteFile(pg.File("ivx/alice.ivx"), {{"M", "A", "1", 1, ""}});
    TRun full = Tool(pg.Path(), "merge");
    EXPECT_EQ(full.Status, 1);
    EXPECT_EQ(full.Err, "Cannot write to the results table on " + Where(pg.Path()) +
                            ": could not extend file: No space left on device\n");
    EXPECT_TRUE(pg.Exists("ivx/alice.ivx") && pg.Exists("ivx/erin.ivx"));
    EXPECT_EQ(Tool(pg.Path(), "computers|--format|csv").Out, "UserName,Rows,LastScan,Merged\r\n");
}

} // namespace

// The merge's line on a terminal: a bar, files done of total, rows, and once a rate can be told, the rate and the
// time left; it is wiped at the end, and never drawn where stderr is not a terminal.
TEST(InvexaTool, MergeShowsItsProgressOnATerminalOnly) {
    for (const auto &[done, total, rows, elapsed, line] : std::vector<std::tuple<int, int, int, double, std::string>>{
             {0, 0, 0, 0.0, "[....................] 0/0 files, 0 rows"},
             {1, 4, 200, 0.1, "[#####...............] 1/4 files, 200 rows"},
             {2500, 5000, 1234567, 2.0,
              "[##########..........] 2,500/5,000 files, 1,234,567 rows, 1,250 files/s, 0:02 left"},
             {60, 6000, 60, 1.0, "[....................] 60/6,000 files, 60 rows, 60 files/s, 1:39 left"}})
        EXPECT_EQ(TTerminalProgress::Line(done, total, rows, elapsed), line);
    TTempDir root;
    ASSERT_EQ(Tool(root.Path(), "init").Status, 0);
    for (bool terminal : {true, false}) {
        ScanFileWriter::WriteFile(root.File("a.ivx"), {{"M", "A", "1", 1, ""}});
        std::ostringstream out, err;
        EXPECT_EQ(RunInvexa({"-C", root.Path(), "merge"}, out, err, terminal), 0);
        EXPECT_EQ(err.str(), terminal ? "\rMerging data files... [....................] 0/1 files, 0 rows  a.ivx\x1b[K"
                                        "\r\x1b[K"
                                      : "");
    }
}
