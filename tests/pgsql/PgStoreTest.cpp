// The PostgreSQL store against a real server that CTest starts for these tests (tests/support/pg_server.sh);
// each test works in a schema of its own.
#include "data/Catalogue.h"
#include "pgsql/PgCatalogue.h"
#include "pgsql/PgMergeBatch.h"
#include "pgsql/PgResultsStore.h"
#include "pgsql/PgRowStream.h"
#include "pgsql/PgStoreCopy.h"
#include "support/ChildProcess.h"
#include "support/ResultsFixture.h"

#include <thread>
#include <unistd.h>

namespace invexa::test {
namespace {

struct PgStore : ::testing::Test {
    const std::string schema = "t" + std::to_string(::getpid());
    const std::string uri = std::string(INVEXA_TEST_PG_URI) + "&options=-csearch_path%3D" + schema;
    std::unique_ptr<TPgResultsStore> store;

    void SetUp() override {
        TPgConnection admin(INVEXA_TEST_PG_URI);
        admin.Exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        admin.Exec("CREATE SCHEMA " + schema);
        store = std::make_unique<TPgResultsStore>(uri);
        ASSERT_TRUE(store->Init());
    }
    void TearDown() override {
        store.reset();
        TPgConnection(INVEXA_TEST_PG_URI).Exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        TPgRowStream stream(store->Connection());
        for (TResultRow row; stream.Next(row);)
            out.push_back(Line(row));
        return out;
    }
    std::vector<TResultRow> Scan(const std::string &user, const std::string &tag, int n) {
        std::vector<TResultRow> rows;
        for (int k = 0; k < n; ++k)
            rows.push_back(Row(user, tag, "app" + std::to_string(k), "1.0", k % 3 - 1, "C:\\" + tag));
        return rows;
    }
    static std::vector<std::string> Lines(const std::vector<TResultRow> &rows) {
        std::vector<std::string> out;
        for (const TResultRow &r : rows)
            out.push_back(Line(r));
        return out;
    }
    void Merge(TPgConnection &conn, const std::string &user, const std::string &tag, int n, std::int64_t at) {
        TPgMergeBatch batch(conn);
        auto rows = Scan(user, tag, n);
        batch.Add(user, rows, at, at + 1);
        batch.Commit();
    }
    bool WaitsForLock(TPgConnection &conn) {
        return store->Connection()
                   .Exec("SELECT 1 FROM pg_stat_activity WHERE pid = $1 AND wait_event_type = 'Lock'",
                         {std::to_string(conn.BackendPid())})
                   .Rows() == 1;
    }
    // Runs each body on a connection and thread of its own, each started once the one before waits for a lock,
    // while another connection holds Scans, which a batch writes after its rows; then runs `meanwhile` with the
    // bodies' connections and lets Scans go.
    void Queued(const std::vector<std::function<void(TPgConnection &)>> &bodies,
                const std::function<void(std::vector<std::unique_ptr<TPgConnection>> &)> &meanwhile = {}) {
        TPgConnection blocker(uri);
        TPgTransaction tx(blocker);
        blocker.Exec("LOCK TABLE Scans IN SHARE ROW EXCLUSIVE MODE");
        std::vector<std::unique_ptr<TPgConnection>> conns;
        std::vector<std::thread> threads;
        for (const auto &body : bodies) {
            conns.push_back(std::make_unique<TPgConnection>(uri));
            threads.emplace_back([&body, &conn = *conns.back()] {
                try {
                    body(conn);
                } catch (const std::exception &e) {
                    ADD_FAILURE() << e.what();
                }
            });
            EXPECT_TRUE(WaitUntil([&] { return WaitsForLock(*conns.back()); }));
        }
        if (meanwhile)
            meanwhile(conns);
        tx.Commit();
        for (std::thread &t : threads)
            t.join();
    }
};

TEST_F(PgStore, SchemaWindowsAndTexts) {
    EXPECT_FALSE(store->Init()); // harmless the second time
    store->CheckSchema();
    std::vector<TResultRow> rows = {Row(std::string(20, 'u'), std::string(40, 'm'), "caf\xe9", "1234567", -1, ""),
                                    Row("b", "Tab\there", "x", "", std::nullopt, std::string(201, 'p')),
                                    Row("c", "", "y", "z", 32767, "q")};
    rows[2].AppMaker.assign("Nul\0cut", 7);
    for (TResultRow &r : rows)
        store->InsertRow(r);
    EXPECT_LT(rows[0].Bookmark, rows[1].Bookmark);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{std::string(16, 'u') + "|" + std::string(32, 'm') + "|caf\xe9|123456|-1|",
                                        "b|Tab\there|x|||" + std::string(201, 'p'), "c|Nul|y|z|32767|q"}));
    // UTF-8 in the database: "é" takes two bytes there.
    EXPECT_EQ(
        store->Connection()
            .Exec("SELECT octet_length(AppName) FROM Results WHERE Bookmark = $1", {std::to_string(rows[0].Bookmark)})
            .Text(0, 0),
        "5");
    EXPECT_EQ(store->Count(), 3);
    EXPECT_EQ(store->FirstRows(2).back().Bookmark, rows[1].Bookmark);
    EXPECT_EQ(store->LastRows(2).front().Bookmark, rows[1].Bookmark);
    EXPECT_EQ(store->ReadAfter(rows[0].Bookmark, 9).size(), 2u);
    EXPECT_EQ(store->ReadBefore(rows[2].Bookmark, 1).front().Bookmark, rows[1].Bookmark);
    for (int i = 0; i < 3; ++i) // from either end
        EXPECT_TRUE(store->BookmarkAt(i) == rows[i].Bookmark && store->PositionOf(rows[i].Bookmark) == i) << i;
    EXPECT_EQ(store->BookmarkAt(3), 0);
    store->Empty();
    TResultRow again = Row("d", "", "", "", 0, "");
    store->InsertRow(again);
    EXPECT_GT(again.Bookmark, rows[2].Bookmark) << "a bookmark was reused after emptying";
    store->Connection().Exec("ALTER TABLE Results DROP COLUMN AppPath");
    EXPECT_EQ(ErrorOf([&] { store->CheckSchema(); }), "Field 'AppPath' not found");
    store->Connection().Exec("DROP TABLE Results");
    EXPECT_EQ(ErrorOf([&] { store->CheckSchema(); }),
              "No results table on " + store->Server() + ": 'invexa init' creates it");
}

TEST_F(PgStore, MergeBatchReplacesUsersAndRecordsTimes) {
    for (const char *user : {"a", "b", "c"})
        Merge(store->Connection(), user, "old", 2, 1);
    TPgMergeBatch batch(store->Connection());
    auto first = Scan("b", "first", 3), d = Scan("d", "new", 2), last = Scan("b", "last", 1);
    batch.Add("b", first, 100, 200);
    batch.Add("d", d, 101, 201);
    batch.Add("b", last, 102, 202); // the same user again: only its last scan counts
    EXPECT_EQ(batch.Rows(), 3);
    batch.Commit();
    EXPECT_EQ(batch.Users(), 0u);
    std::vector<std::string> want = Lines(Scan("a", "old", 2));
    for (const auto &part : {Scan("c", "old", 2), d, last})
        for (const std::string &line : Lines(part))
            want.push_back(line);
    EXPECT_EQ(Lines(), want);
    auto times = TPgCatalogue::Times(store->Connection());
    EXPECT_EQ(times["b"].LastScan, 102);
    EXPECT_EQ(times["b"].Merged, 202);
    EXPECT_EQ(times["a"].Merged, 2);
    EXPECT_EQ(store->DeleteApplication("old", "app1"), 2);
    EXPECT_EQ(store->Count(), 5);
}

// The connection of a batch dies after the batch deleted the user's rows and wrote the new ones: nothing of it
// stays, and the message says the connection to the server was lost.
TEST_F(PgStore, DroppedConnectionLeavesNothingHalfWritten) {
    Merge(store->Connection(), "u", "old", 3, 1);
    std::string error;
    Queued({[&](TPgConnection &conn) { error = ErrorOf([&] { Merge(conn, "u", "new", 5, 2); }); }}, [&](auto &conns) {
        store->Connection().Exec("SELECT pg_terminate_backend($1)", {std::to_string(conns[0]->BackendPid())});
    });
    EXPECT_NE(error.find("the connection to " + store->Server() + " was lost"), std::string::npos) << error;
    EXPECT_EQ(Lines(), Lines(Scan("u", "old", 3)));
    EXPECT_EQ(TPgCatalogue::Times(store->Connection())["u"].Merged, 2);
}

TEST_F(PgStore, RowWritesOnlyWhereTheRowIsUnchanged) {
    struct Case {
        const char *name;
        std::function<void(TPgConnection &, std::int64_t)> meanwhile;
        bool written;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](TPgConnection &, std::int64_t) {}, true},
        {"another row changed",
         [](TPgConnection &c, std::int64_t b) {
             c.Exec("UPDATE Results SET AppName = 'z' WHERE Bookmark = $1", {std::to_string(b + 1)});
         },
         true},
        {"this row changed",
         [](TPgConnection &c, std::int64_t b) {
             c.Exec("UPDATE Results SET Verification = 2 WHERE Bookmark = $1", {std::to_string(b)});
         },
         false},
    };
    TPgConnection other(uri);
    for (const Case &c : cases)
        for (bool remove : {false, true}) {
            store->Empty();
            std::vector<TResultRow> shown = Scan("u", "m", 2);
            for (TResultRow &r : shown)
                store->InsertRow(r);
            c.meanwhile(other, shown[0].Bookmark);
            TResultRow edit = shown[0];
            edit.AppName = "edited";
            if (remove)
                EXPECT_EQ(store->DeleteIfUnchanged(shown[0]).has_value(), c.written) << c.name;
            else
                EXPECT_EQ(store->UpdateRowIfUnchanged(edit, shown[0]), c.written) << c.name;
            std::vector<TResultRow> now = store->FirstRows(1);
            const bool changed = now[0].Bookmark != shown[0].Bookmark || now[0].AppName == "edited";
            EXPECT_EQ(changed, c.written) << c.name << (remove ? " (delete)" : " (update)");
        }
    std::vector<TResultRow> gone = store->FirstRows(1);
    other.Exec("DELETE FROM Results");
    EXPECT_EQ(ErrorOf([&] { store->UpdateRowIfUnchanged(gone[0], gone[0]); }), "That row no longer exists");
    EXPECT_FALSE(store->DeleteIfUnchanged(gone[0]));
}

// The stream gives every row once in bookmark order; given up half-way, it leaves the connection usable.
TEST_F(PgStore, RowStreamGivesTheRowsInOrder) {
    TPgMergeBatch batch(store->Connection());
    std::vector<std::string> want;
    for (int u = 0; u < 30; ++u) {
        auto rows = Scan("user" + std::to_string(u), "m" + std::to_string(u % 7), 100);
        batch.Add(rows[0].UserName, rows, 0, 0);
        for (const std::string &line : Lines(rows))
            want.push_back(line);
    }
    batch.Commit();
    // An updated row moves elsewhere in the table's pages; its bookmark, and so its place, stays.
    store->Connection().Exec(
        "UPDATE Results SET AppPath = AppPath WHERE Bookmark = (SELECT min(Bookmark) FROM Results)");
    EXPECT_EQ(Lines(), want);
    {
        TPgRowStream stream(store->Connection());
        TResultRow row;
        ASSERT_TRUE(stream.Next(row));
    }
    EXPECT_EQ(store->Count(), 3000);
}

// A Results.sqlite made by the SQLite merge moves with its rows, bookmarks and scan times; the catalogue counts
// the same on both; a second copy is refused.
TEST_F(PgStore, CopiesResultsSqliteWithOrderAndCounts) {
    TWorkFolder folder;
    folder.InsertOld({"bystander", "Zoe", "anna"}, 3);
    for (int u = 0; u < 6; ++u)
        folder.Scan("user" + std::to_string(u) + ".ivx", ScanFileWriter::SampleRecords(u, 20 + u));
    folder.Scan("\xc9lise.ivx", ScanFileWriter::SampleRecords(9, 4));
    ASSERT_EQ(folder.Merge().Errors, std::vector<std::string>{});
    TResultsDatabase &sqlite = folder.dm->database;
    EXPECT_EQ(TPgStoreCopy::Run(sqlite, *store), static_cast<std::int64_t>(folder.Lines().size()));
    EXPECT_EQ(Lines(), folder.Lines());
    EXPECT_EQ(store->LastRows(1)[0].Bookmark, folder.Table().LastBookmark());
    TResultRow added = Row("new", "", "", "", 0, "");
    store->InsertRow(added);
    EXPECT_GT(added.Bookmark, folder.Table().LastBookmark());

    auto text = [](const std::vector<TCatalogueLine> &lines) {
        std::string out;
        for (const TCatalogueLine &l : lines)
            out += l.AppMaker + "|" + l.AppName + "|" + l.Version + "|" + std::to_string(l.Installs) + "\n";
        return out;
    };
    store->Connection().Exec("DELETE FROM Results WHERE UserName = 'new'");
    TCatalogue::TCounts pg = TPgCatalogue::Count(store->Connection()), lite = TCatalogue::Count(sqlite);
    EXPECT_EQ(text(pg.Apps), text(lite.Apps));
    EXPECT_EQ(text(pg.Versions), text(lite.Versions));
    const TCatalogueLine &top = lite.Versions.front();
    EXPECT_EQ(TPgCatalogue::Users(store->Connection(), top.AppMaker, top.AppName, top.Version),
              TCatalogue::Users(sqlite, top.AppMaker, top.AppName, top.Version));
    auto computers = [](const std::vector<TComputerLine> &lines) {
        std::string out;
        for (const TComputerLine &l : lines)
            out += l.UserName + "|" + std::to_string(l.Rows) + "|" + std::to_string(l.LastScan.value_or(-1)) + "|" +
                   std::to_string(l.Merged.value_or(-1)) + "\n";
        return out;
    };
    EXPECT_EQ(computers(TPgCatalogue::Computers(store->Connection())), computers(TCatalogue::Computers(sqlite)));
    EXPECT_EQ(ErrorOf([&] { TPgStoreCopy::Run(sqlite, *store); }),
              "The results table on " + store->Server() + " is not empty: the copy goes only into empty tables");
}

TEST(PgConnectionTest, RefusesPasswordsAndNamesTheServer) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"postgresql://bob:s3cret@db.example/inv", {"password", "~/.pgpass"}},
        {"postgresql:///inv?host=/tmp&password=s3cret", {"PGPASSWORD", "service file"}},
        {"postgres://bob@/inv?host=/nonexistent-socket-dir&port=5999",
         {"Cannot connect to the PostgreSQL server at /nonexistent-socket-dir port 5999, database inv: "}},
        {INVEXA_TEST_PG_URI "&user=ghost",
         {"Cannot connect to the PostgreSQL server at /tmp/invexa-pg-", "role \"ghost\" does not exist"}},
        {"mysql://bob/inv", {"Not a PostgreSQL URI"}},
    };
    ::setenv("PGPASSWORD", "s3cret", 1);
    for (const auto &[uri, says] : cases) {
        std::string error = ErrorOf([&] { TPgConnection connection(uri); });
        for (const std::string &part : says)
            EXPECT_NE(error.find(part), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    ::unsetenv("PGPASSWORD");
}

} // namespace
} // namespace invexa::test
