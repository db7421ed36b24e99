// The pack hub's store, once for both stores: what it keeps and how it
// reads it, over the session each store gives (store_packs_sqlite.cpp,
// store_packs_pg.cpp). A taken-down pack or version is filtered out by
// every read, so it is gone for every process sharing the store the moment
// the change commits; nothing of it is cached.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pack_code.h"
#include "pack_store.h"
#include "runs.h"

namespace rankd {

namespace {

// The popular window is 30 days of seconds (2,592,000). listPacks and packDetail pass now minus
// this as $1, so recent counts the distinct accounts with a clear since then.
constexpr long long POPULAR_SECONDS = 30LL * 24 * 3600;
// Begins every pack board's fingerprint (packBoardKey), keeping those boards apart from the main
// stages' boards in the shared run and board_size tables; removeEntries matches on it.
const char* const BOARD_KEY_PREFIX = "pack:";
// A blocked account's hash begins with this, which no hash of libsodium does.
const char* const BLOCKED = "blocked:";

// atoll gives 0 for text with no leading number, such as an empty string.
long long number(const std::string& s) { return std::atoll(s.c_str()); }

// The latest version still up of each pack still up, with its counts; $1
// is the start of the popular window.
const char* const SUMMARY =
    "SELECT p.code, p.name, v.title, v.author, v.version, v.stages, p.downloads,"
    " (SELECT COUNT(DISTINCT c.account) FROM pack_clear c WHERE c.pack = p.id),"
    " (SELECT COUNT(*) FROM pack_clear c WHERE c.pack = p.id),"
    " p.likes, v.published,"
    " (SELECT COUNT(DISTINCT c.account) FROM pack_clear c WHERE c.pack = p.id AND c.at >= $1) AS recent"
    " FROM pack p JOIN pack_version v ON v.pack = p.id"
    " WHERE p.down = 0 AND v.version = (SELECT MAX(w.version) FROM pack_version w WHERE w.pack = p.id AND w.down = 0)";

// Columns are read by their place in SUMMARY's select list; the twelfth, recent, serves only to
// order the list and is not read.
PackSummary summaryOf(const SqlRow& r) {
    PackSummary s;
    s.code = r[0];
    s.name = r[1];
    s.title = r[2];
    s.author = r[3];
    s.version = static_cast<int>(number(r[4]));
    s.stages = static_cast<int>(number(r[5]));
    s.downloads = number(r[6]);
    s.players = number(r[7]);
    s.clears = number(r[8]);
    s.likes = number(r[9]);
    s.published = number(r[10]);
    return s;
}

// A LIKE pattern that finds text anywhere, its own wildcards escaped.
std::string containing(const std::string& text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

// Appends the UTF-8 of a code point.
void put(std::string& out, std::uint32_t cp) {
    // The byte count comes from the code point's range: one byte up to 0x7F, two up to 0x7FF,
    // three up to 0xFFFF, four above. 0xE9 gives C3 A9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lowercases the capitals of a few scripts by fixed offsets; any other code point comes back as it
// is. 0xC0 to 0xDE are Latin-1's capitals, with 0xD7, the multiplication sign, left out.
std::uint32_t lower(std::uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    // Latin Extended-A: upper and lower alternate (the few exceptions
    // there are not worth a table).
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178) {
        // In this block capitals are even and small letters odd, except in 0x139 to 0x148 and
        // 0x179 to 0x17E, where capitals are odd. So 0x100 becomes 0x101 and 0x139 becomes 0x13A,
        // while a small letter stays as it is.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return oddUpper ? (c % 2 ? c + 1 : c) : (c % 2 ? c : c + 1);
    }
    // U+03A2 is unassigned, so it is left out of the Greek capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
    // The Cyrillic capitals before the basic alphabet's first letter sit 0x50 below their small
    // forms.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
    return c;
}

}  // namespace

// Code AB12 with fingerprint f gives pack:AB12:f. An empty fingerprint gives the prefix that all
// of a pack's boards share, which is how removeEntries uses it.
std::string packBoardKey(const std::string& code, const std::string& fingerprint) {
    return BOARD_KEY_PREFIX + code + ":" + fingerprint;
}

// Lowercases UTF-8 text for search by decoding each sequence that a lead byte starts, lowering its
// code point and encoding it again. Both the stored search column and the query pass through here,
// so matching ignores case for the scripts lower knows. A byte that starts no sequence, or a
// sequence cut short by the text's end, is copied alone, with ASCII lowered. Continuation bytes
// are masked with 0x3F but not checked.
std::string foldForSearch(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte's high bits: 110xxxxx gives 2, 1110xxxx gives 3,
        // 11110xxx gives 4. A continuation byte, or 0xF8 and above, counts as 1.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (n == 1 || i + n > text.size()) {
            out += static_cast<char>(c < 0x80 ? lower(c) : c);
            ++i;
            continue;
        }
        // 0x7F >> n keeps the lead byte's payload: 5 bits for n=2, 4 for 3, 3 for 4. For C3 89
        // that is 0x03, then (0x03 << 6) | 0x09 = 0xC9, which is lowered to 0xE9 and written back
        // as C3 A9.
        std::uint32_t cp = c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        put(out, lower(cp));
        i += n;
    }
    return out;
}

// connect_ opens a fresh session for each call below; schema_ holds the store's own table
// statements, which init runs.
PackStore::PackStore(SqlConnect connect, std::vector<std::string> schema)
    : connect_(std::move(connect)), schema_(std::move(schema)) {}

// Runs every schema statement in one transaction. After the first failure the rest are skipped
// through ok &&, and everything is rolled back.
bool PackStore::init(std::string& error) {
    auto s = connect_();
    bool ok = s->begin();
    for (const std::string& sql : schema_) ok = ok && s->run(sql, {});
    if (ok && s->commit()) return true;
    s->rollback();
    error = "cannot make the pack hub's tables";
    return false;
}

// Runs on the caller's session, so the log line commits or rolls back together with the change it
// records.
bool PackStore::logAdmin(SqlSession& s, long long at, const std::string& line) {
    return s.run("INSERT INTO admin_log (at, line) VALUES ($1, $2)", {at, line});
}

// Adds a version to the account's pack of that name, or makes the pack with a fresh code and
// version 1, all in one transaction. code and version are set along the way, so they mean
// something only when Ok comes back. A taken-down pack takes no new version.
PackStore::Published PackStore::publish(const PackRelease& release, std::string& code, int& version) {
    auto s = connect_();
    if (!s->begin()) return Published::Failed;
    // Every early return passes through here. The transaction is always rolled back, and only
    // Failed is reported through fail.
    auto undo = [&](Published why) {
        if (why == Published::Failed) s->fail("cannot publish a pack");
        s->rollback();
        return why;
    };
    std::vector<SqlRow> rows;
    if (!s->run("SELECT seq FROM account WHERE name = $1", {release.account}, &rows)) return undo(Published::Failed);
    if (rows.empty()) return undo(Published::NoAccount);
    // The account's seq, which pack rows use as their owner.
    const std::string account = rows[0][0];
    if (!s->run("SELECT id, code, down FROM pack WHERE account = $1 AND name = $2", {account, release.name}, &rows))
        return undo(Published::Failed);
    std::string pack;
    if (!rows.empty()) {
        // down is compared as text: any value but "0" counts as taken down.
        if (rows[0][2] != "0") return undo(Published::TakenDown);
        pack = rows[0][0];
        code = rows[0][1];
        // The next number is the highest so far plus one, taken-down versions included, so a
        // number is never used twice for a pack.
        if (!s->run("SELECT COALESCE(MAX(version), 0) + 1 FROM pack_version WHERE pack = $1", {pack}, &rows) ||
            rows.empty())
            return undo(Published::Failed);
        version = static_cast<int>(number(rows[0][0]));
    } else {
        // The shortest of the pack's codes nobody else has.
        code.clear();
        // Tries lengths from PACK_CODE_MIN upward and keeps the first code no pack holds. When
        // every length up to PACK_CODE_MAX is taken, publishing fails.
        for (std::size_t length = PACK_CODE_MIN; length <= PACK_CODE_MAX && code.empty(); ++length) {
            const std::string candidate = packCode(release.account, release.name, length);
            if (!s->run("SELECT 1 FROM pack WHERE code = $1", {candidate}, &rows)) return undo(Published::Failed);
            if (rows.empty()) code = candidate;
        }
        if (code.empty()) return undo(Published::Failed);
        // The new row's id is read back by its code, which the search above found free in this
        // same transaction.
        if (!s->run("INSERT INTO pack (code, account, name, down, downloads, likes) VALUES ($1, $2, $3, 0, 0, 0)",
                    {code, account, release.name}) ||
            !s->run("SELECT id FROM pack WHERE code = $1", {code}, &rows) || rows.empty())
            return undo(Published::Failed);
        pack = rows[0][0];
        version = 1;
    }
    // Title, author, name and code are folded and joined by newlines, so listPacks' LIKE finds a
    // query in any of them.
    const std::string search = foldForSearch(release.title + "\n" + release.author + "\n" + release.name + "\n" + code);
    if (!s->run("INSERT INTO pack_version (pack, version, title, author, search, stages, floats, zip, published, down)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0)",
                {pack, version, release.title, release.author, search, static_cast<int>(release.stages.size()),
                 release.floats, SqlParam(release.zip, true), release.published}))
        return undo(Published::Failed);
    // One row per stage of this version ties a stage number to its fingerprint; packStage and
    // packDetail find boards through these rows.
    for (const auto& [stage, fingerprint] : release.stages)
        if (!s->run("INSERT INTO pack_stage (pack, version, stage, fingerprint) VALUES ($1, $2, $3, $4)",
                    {pack, version, stage, fingerprint}))
            return undo(Published::Failed);
    // A failed commit is still rolled back and reported as Failed.
    if (!s->commit()) return undo(Published::Failed);
    return Published::Ok;
}

// Lists one page of the packs whose latest version still up matches the text. A page below zero
// counts as page 0.
bool PackStore::listPacks(const PackQuery& query, long long now, std::vector<PackSummary>& out) {
    // The orders are ours, never the client's text.
    const char* order = query.sort == PackSort::Popular ? " ORDER BY recent DESC, v.published DESC, p.id DESC"
                        : query.sort == PackSort::Liked ? " ORDER BY p.likes DESC, v.published DESC, p.id DESC"
                                                        : " ORDER BY v.published DESC, p.id DESC";
    // Each order ends on p.id DESC, and each pack yields one row, so every row has one place and
    // OFFSET pages neither repeat nor skip rows that tie.
    const std::string sql = std::string(SUMMARY) + " AND v.search LIKE $2 ESCAPE '\\'" + order + " LIMIT $3 OFFSET $4";
    std::vector<SqlRow> rows;
    // out is emptied first, so it stays empty when the read fails.
    out.clear();
    auto s = connect_();
    const long long page = query.page < 0 ? 0 : query.page;
    // $1 starts the popular window, $2 is the folded text wrapped in %, and $3 and $4 are the
    // page's size and start. With PACKS_PER_PAGE of 20, page 2 reads rows 40 to 59.
    if (!s->run(sql, {now - POPULAR_SECONDS, containing(foldForSearch(query.text)), PACKS_PER_PAGE, page * PACKS_PER_PAGE},
                &rows)) {
        s->fail("cannot list the packs");
        return false;
    }
    for (const SqlRow& r : rows) out.push_back(summaryOf(r));
    return true;
}

// Gathers a pack's page inside one transaction: its summary, its version numbers still up, the zip
// of the summary's version, and for each stage the best run and the board's size. An unknown or
// taken-down code gives nullopt, as does any failure.
std::optional<PackDetail> PackStore::packDetail(const std::string& code, long long now) {
    auto s = connect_();
    std::vector<SqlRow> rows;
    // Reports the failure, rolls back and gives std::nullopt, which converts to an empty
    // PackDetail optional at each return.
    auto failed = [&] {
        s->fail("cannot read a pack");
        s->rollback();
        return std::nullopt;
    };
    // One snapshot: the counts, the versions and the records agree.
    if (!s->begin()) return failed();
    if (!s->run(std::string(SUMMARY) + " AND p.code = $2", {now - POPULAR_SECONDS, code}, &rows)) return failed();
    // SUMMARY already leaves out a taken-down pack and picks its latest version still up, so no
    // row means nothing to show.
    if (rows.empty()) {
        s->rollback();
        return std::nullopt;
    }
    PackDetail d;
    d.summary = summaryOf(rows[0]);
    if (!s->run("SELECT v.version FROM pack_version v JOIN pack p ON p.id = v.pack WHERE p.code = $1 AND v.down = 0"
                " ORDER BY v.version",
                {code}, &rows))
        return failed();
    for (const SqlRow& r : rows) d.versions.push_back(static_cast<int>(number(r[0])));
    std::vector<SqlRow> zip;
    if (!s->run("SELECT v.zip FROM pack_version v JOIN pack p ON p.id = v.pack WHERE p.code = $1 AND v.version = $2",
                {code, d.summary.version}, &zip, true) ||
        zip.empty())
        return failed();
    d.zip = zip[0][0];
    if (!s->run("SELECT s.stage, s.fingerprint FROM pack_stage s JOIN pack p ON p.id = s.pack"
                " WHERE p.code = $1 AND s.version = $2 ORDER BY s.stage",
                {code, d.summary.version}, &rows))
        return failed();
    for (const SqlRow& r : rows) {
        PackStageRecord record;
        record.stage = static_cast<int>(number(r[0]));
        // Pack boards share the run and board_size tables with the main stages, keyed by the
        // prefixed fingerprint.
        const std::string key = packBoardKey(code, r[1]);
        std::vector<SqlRow> best, size;
        // Ordering by frames and then seq with LIMIT 1 gives the fastest run, with the earlier
        // upload winning a tie, as on the boards themselves.
        if (!s->run("SELECT a.name, r.frames FROM run r JOIN account a ON a.seq = r.account"
                    " WHERE r.stage = $1 AND r.fingerprint = $2 ORDER BY r.frames, r.seq LIMIT 1",
                    {record.stage, key}, &best) ||
            !s->run("SELECT entries FROM board_size WHERE stage = $1 AND fingerprint = $2", {record.stage, key}, &size))
            return failed();
        if (!best.empty()) {
            record.name = best[0][0];
            record.frames = number(best[0][1]);
        }
        // A stage with no runs keeps the name, frames and entries that PackStageRecord starts
        // with.
        if (!size.empty()) record.entries = number(size[0][0]);
        d.records.push_back(std::move(record));
    }
    // Nothing was written, so the rollback only ends the snapshot.
    s->rollback();  // read only
    return d;
}

// Finds the version first: the given one, or the latest one up when version is 0 or less. Then its
// zip is read. versionOut is set once the version is known, even if the zip read then fails.
PackStore::Found PackStore::packZip(const std::string& code, int version, std::string& zip, int& versionOut) {
    auto s = connect_();
    std::vector<SqlRow> rows;
    // The version first, then its bytes alone (read as bytes).
    const bool ok =
        version > 0
            ? s->run("SELECT v.version FROM pack_version v JOIN pack p ON p.id = v.pack"
                     " WHERE p.code = $1 AND p.down = 0 AND v.down = 0 AND v.version = $2",
                     {code, version}, &rows)
            : s->run("SELECT MAX(v.version) FROM pack_version v JOIN pack p ON p.id = v.pack"
                     " WHERE p.code = $1 AND p.down = 0 AND v.down = 0",
                     {code}, &rows);
    if (!ok) {
        s->fail("cannot read a pack");
        return Found::Failed;
    }
    // MAX over no rows still yields one row, holding NULL. The empty check catches that case, and
    // the row check catches a given version that is not found.
    if (rows.empty() || rows[0][0].empty()) return Found::No;
    versionOut = static_cast<int>(number(rows[0][0]));
    if (!s->run("SELECT v.zip FROM pack_version v JOIN pack p ON p.id = v.pack WHERE p.code = $1 AND v.version = $2",
                {code, versionOut}, &rows, true)) {
        s->fail("cannot read a pack");
        return Found::Failed;
    }
    if (rows.empty()) return Found::No;
    zip = std::move(rows[0][0]);
    return Found::Yes;
}

// Counts at most one download per address key, per pack, per day. An unknown code commits nothing
// and still returns true.
bool PackStore::countDownload(const std::string& code, const std::string& addressKey, long long day) {
    auto s = connect_();
    std::vector<SqlRow> rows;
    bool ok = s->begin() && s->run("SELECT id FROM pack WHERE code = $1", {code}, &rows);
    if (ok && !rows.empty()) {
        const std::string pack = rows[0][0];
        // Yesterday's addresses are no longer needed to count today's.
        ok = s->run("DELETE FROM pack_download WHERE pack = $1 AND day < $2", {pack, day}) &&
             s->run("SELECT 1 FROM pack_download WHERE pack = $1 AND address = $2 AND day = $3", {pack, addressKey, day},
                    &rows);
        if (ok && rows.empty())
            ok = s->run("INSERT INTO pack_download (pack, address, day) VALUES ($1, $2, $3)", {pack, addressKey, day}) &&
                 s->run("UPDATE pack SET downloads = downloads + 1 WHERE id = $1", {pack});
    }
    if (ok && s->commit()) return true;
    s->fail("cannot count a download");
    s->rollback();
    return false;
}

// Picks one version that holds the stage: the one whose fingerprint matches if there is one, else
// the newest version up. With withZip false the zip is not read. When the zip read fails, version,
// floats and fingerprint are already set.
PackStore::Found PackStore::packStage(const std::string& code, int stage, const std::string& fingerprint,
                                      PackStageRef& out, bool withZip) {
    auto s = connect_();
    std::vector<SqlRow> rows;
    if (!s->run("SELECT v.version, v.floats, s.fingerprint FROM pack p JOIN pack_version v ON v.pack = p.id"
                " JOIN pack_stage s ON s.pack = p.id AND s.version = v.version"
                " WHERE p.code = $1 AND p.down = 0 AND v.down = 0 AND s.stage = $2"
                " ORDER BY CASE WHEN s.fingerprint = $3 THEN 0 ELSE 1 END, v.version DESC LIMIT 1",
                {code, stage, fingerprint}, &rows)) {
        s->fail("cannot read a pack");
        return Found::Failed;
    }
    if (rows.empty()) return Found::No;
    out.version = static_cast<int>(number(rows[0][0]));
    out.floats = static_cast<int>(number(rows[0][1]));
    out.fingerprint = rows[0][2];
    if (!withZip) return Found::Yes;
    if (!s->run("SELECT v.zip FROM pack_version v JOIN pack p ON p.id = v.pack WHERE p.code = $1 AND v.version = $2",
                {code, out.version}, &rows, true) ||
        rows.empty()) {
        s->fail("cannot read a pack");
        return Found::Failed;
    }
    out.zip = std::move(rows[0][0]);
    return Found::Yes;
}

// One statement whose SELECT finds the pack and the account, so an unknown code or name inserts
// nothing and still returns true. A repeated clear only replaces at. The CASTs give the bare
// parameters a type in the SELECT list, where no column tells what they are.
bool PackStore::recordClear(const std::string& code, const std::string& account, int stage, long long at) {
    auto s = connect_();
    if (s->run("INSERT INTO pack_clear (pack, account, stage, at)"
               " SELECT p.id, a.seq, CAST($3 AS INTEGER), CAST($4 AS BIGINT) FROM pack p, account a WHERE p.code = $1 AND a.name = $2"
               " ON CONFLICT (pack, account, stage) DO UPDATE SET at = EXCLUDED.at",
               {code, account, stage, at}))
        return true;
    s->fail("cannot count a clear");
    return false;
}

// Likes a pack once per account, and only after that account has cleared one of its stages. likes
// gets the pack's count, whether or not this call added to it.
PackStore::Liked PackStore::like(const std::string& code, const std::string& account, long long& likes) {
    auto s = connect_();
    if (!s->begin()) return Liked::Failed;
    // Commits only on Ok. Every other outcome rolls back, and a failed commit turns Ok into
    // Failed.
    auto end = [&](Liked why) {
        if (why == Liked::Failed) s->fail("cannot keep a like");
        if (why != Liked::Ok || !s->commit()) {
            s->rollback();
            if (why == Liked::Ok) return Liked::Failed;
        }
        return why;
    };
    std::vector<SqlRow> rows;
    // The cross join gives no row when the pack is missing or down, or when the account is
    // missing; each of these comes back as NoPack.
    if (!s->run("SELECT p.id, a.seq FROM pack p, account a WHERE p.code = $1 AND p.down = 0 AND a.name = $2",
                {code, account}, &rows))
        return end(Liked::Failed);
    if (rows.empty()) return end(Liked::NoPack);
    const std::string pack = rows[0][0], seq = rows[0][1];
    if (!s->run("SELECT 1 FROM pack_clear WHERE pack = $1 AND account = $2", {pack, seq}, &rows))
        return end(Liked::Failed);
    if (rows.empty()) return end(Liked::NoClear);
    if (!s->run("SELECT 1 FROM pack_like WHERE pack = $1 AND account = $2", {pack, seq}, &rows))
        return end(Liked::Failed);
    // An existing like leaves both tables alone, so liking again neither fails nor counts twice.
    if (rows.empty() && (!s->run("INSERT INTO pack_like (pack, account) VALUES ($1, $2)", {pack, seq}) ||
                         !s->run("UPDATE pack SET likes = likes + 1 WHERE id = $1", {pack})))
        return end(Liked::Failed);
    if (!s->run("SELECT likes FROM pack WHERE id = $1", {pack}, &rows) || rows.empty()) return end(Liked::Failed);
    likes = number(rows[0][0]);
    return end(Liked::Ok);
}

// Sets the down flag of one version (version above 0) or of the whole pack, and logs the change in
// the same transaction.
PackStore::Found PackStore::setDown(const std::string& code, int version, bool down, long long at, std::string& said) {
    auto s = connect_();
    if (!s->begin()) return Found::Failed;
    std::vector<SqlRow> rows;
    bool ok = version > 0 ? s->run("SELECT 1 FROM pack_version v JOIN pack p ON p.id = v.pack"
                                   " WHERE p.code = $1 AND v.version = $2",
                                   {code, version}, &rows)
                          : s->run("SELECT 1 FROM pack WHERE code = $1", {code}, &rows);
    // A missing pack or version ends here, with no log line.
    if (ok && rows.empty()) {
        s->rollback();
        return Found::No;
    }
    ok = ok && (version > 0 ? s->run("UPDATE pack_version SET down = $3 WHERE version = $2"
                                     " AND pack = (SELECT id FROM pack WHERE code = $1)",
                                     {code, version, down ? 1 : 0})
                            : s->run("UPDATE pack SET down = $2 WHERE code = $1", {code, down ? 1 : 0}));
    // said is, for example, "version 3 of pack AB12 taken down" or "pack AB12 put back".
    said = (version > 0 ? "version " + std::to_string(version) + " of pack " : std::string("pack ")) + code +
           (down ? " taken down" : " put back");
    if (ok && logAdmin(*s, at, said) && s->commit()) return Found::Yes;
    s->fail("cannot take a pack down or put it back");
    s->rollback();
    return Found::Failed;
}

// Removes every run of the account on that stage's boards. An empty code means the main boards;
// otherwise it means the pack's boards under all of its fingerprints. Each removal lowers its
// board's size by one.
PackStore::Found PackStore::removeEntries(const std::string& code, int stage, const std::string& account, long long at,
                                          std::string& said) {
    auto s = connect_();
    if (!s->begin()) return Found::Failed;
    auto failed = [&] {
        s->fail("cannot remove a board entry");
        s->rollback();
        return Found::Failed;
    };
    std::vector<SqlRow> rows;
    // A pack's boards are under its prefix; the main stage's under none.
    const std::string prefix = code.empty() ? BOARD_KEY_PREFIX : packBoardKey(code, "");
    const std::string match = code.empty() ? "<>" : "=";
    // match is one of two fixed strings, so only values enter as parameters.
    if (!s->run("SELECT r.seq, r.fingerprint, r.account FROM run r JOIN account a ON a.seq = r.account"
                " WHERE a.name = $1 AND r.stage = $2 AND substr(r.fingerprint, 1, $3) " + match + " $4",
                {account, stage, static_cast<int>(prefix.size()), prefix}, &rows))
        return failed();
    if (rows.empty()) {
        s->rollback();
        return Found::No;
    }
    for (const SqlRow& r : rows)
        if (!s->run("DELETE FROM run WHERE seq = $1", {r[0]}) ||
            !s->run("UPDATE board_size SET entries = entries - 1 WHERE stage = $1 AND fingerprint = $2", {stage, r[1]}))
            return failed();
    // The clear it was counts no more.
    if (!code.empty() && !s->run("DELETE FROM pack_clear WHERE stage = $1 AND account = $2"
                                 " AND pack = (SELECT id FROM pack WHERE code = $3)",
                                 {stage, rows[0][2], code}))
        return failed();
    // said is, for example, 2 entries of "x" removed from the boards of stage 3 of pack AB12.
    said = std::to_string(rows.size()) + " entr" + (rows.size() == 1 ? "y" : "ies") + " of \"" + account +
           "\" removed from the board" + (rows.size() == 1 ? "" : "s") + " of stage " + std::to_string(stage) +
           (code.empty() ? "" : " of pack " + code);
    if (logAdmin(*s, at, said) && s->notifyChanged() && s->commit()) return Found::Yes;
    return failed();
}

// Renames an account when the new name is free and the old one exists. The new name is checked
// first, so a taken name reports Taken even when from is missing, and renaming to the same name
// reports Taken.
PackStore::Renamed PackStore::renameAccount(const std::string& from, const std::string& to, long long at,
                                            std::string& said) {
    auto s = connect_();
    if (!s->begin()) return Renamed::Failed;
    // Rolls back on every outcome it is given. The Ok path commits below and returns without
    // passing through here.
    auto end = [&](Renamed why) {
        if (why == Renamed::Failed) s->fail("cannot rename an account");
        s->rollback();
        return why;
    };
    std::vector<SqlRow> rows;
    if (!s->run("SELECT 1 FROM account WHERE name = $1", {to}, &rows)) return end(Renamed::Failed);
    if (!rows.empty()) return end(Renamed::Taken);
    if (!s->run("SELECT 1 FROM account WHERE name = $1", {from}, &rows)) return end(Renamed::Failed);
    if (rows.empty()) return end(Renamed::NoAccount);
    said = "account \"" + from + "\" renamed \"" + to + "\"";
    if (!s->run("UPDATE account SET name = $2 WHERE name = $1", {from, to}) || !logAdmin(*s, at, said) ||
        !s->notifyChanged() || !s->commit())
        return end(Renamed::Failed);
    return Renamed::Ok;
}

// Blocking puts "blocked:" before the hash, so it no longer begins as a libsodium hash does, and
// unblocking cuts it off. The substr guards mean blocking twice adds no second prefix.
PackStore::Found PackStore::blockAccount(const std::string& account, bool block, long long at, std::string& said) {
    auto s = connect_();
    if (!s->begin()) return Found::Failed;
    std::vector<SqlRow> rows;
    bool ok = s->run("SELECT 1 FROM account WHERE name = $1", {account}, &rows);
    if (ok && rows.empty()) {
        s->rollback();
        return Found::No;
    }
    const std::string blocked = BLOCKED;
    // substr counts from 1. With "blocked:" of 8 characters, blocking checks characters 1 to 8,
    // and unblocking keeps the hash from character 9.
    ok = ok && (block ? s->run("UPDATE account SET hash = $2 || hash WHERE name = $1 AND substr(hash, 1, $3) <> $2",
                               {account, blocked, static_cast<int>(blocked.size())})
                      : s->run("UPDATE account SET hash = substr(hash, $3) WHERE name = $1 AND substr(hash, 1, $4) = $2",
                               {account, blocked, static_cast<int>(blocked.size()) + 1,
                                static_cast<int>(blocked.size())}));
    // An account already in the asked state matches no row, yet still gets a log line and returns
    // Yes.
    said = "account \"" + account + (block ? "\" blocked" : "\" unblocked");
    if (ok && logAdmin(*s, at, said) && s->commit()) return Found::Yes;
    s->fail("cannot block an account");
    s->rollback();
    return Found::Failed;
}

// Every log line, oldest first by seq, as (time, line) pairs. out is cleared only after the read
// succeeds.
bool PackStore::adminLog(std::vector<std::pair<long long, std::string>>& out) {
    auto s = connect_();
    std::vector<SqlRow> rows;
    if (!s->run("SELECT at, line FROM admin_log ORDER BY seq", {}, &rows)) return false;
    out.clear();
    for (const SqlRow& r : rows) out.emplace_back(number(r[0]), r[1]);
    return true;
}

}  // namespace rankd
