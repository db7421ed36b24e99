// The game's readers of what a ranking server sends for the world boards:
// a board's lines, the verdict on a shared run and a run downloaded to
// watch or race. An accepted board has ranks going up, times never going
// down and names of well-formed UTF-8 without control characters, and
// reads back the same when written out again; a refused one leaves
// nothing. A verdict holds only what the screen can show; a run believed
// clears the stage in the time it claims.
#include <string>
#include <vector>

#include "frame/run_file.h"
#include "fuzz_stages.h"
#include "fuzz_support.h"
#include "net/world.h"

namespace {

// Well-formed UTF-8 (RFC 3629: no overlong form, no surrogate, nothing
// past U+10FFFF) without C0 controls or DEL, checked apart from the reader.
bool wellFormed(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp, min;
        if (c < 0x80) len = 1, cp = c, min = 0;
        else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
        else return false;
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp < 0x20 || cp == 0x7F) return false;
        i += len;
    }
    return true;
}

void board(const std::string& text) {
    std::vector<world::Entry> out{world::Entry{}};
    if (!world::parseBoard(text, out)) {
        FUZZ_CHECK(out.empty());
        return;
    }
    FUZZ_CHECK(out.size() <= 2u * world::BOARD_LINES_MAX);
    std::string again;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const world::Entry& e = out[i];
        FUZZ_CHECK(e.rank >= 1 && e.frames >= 1 && e.frames <= runs::MAX_RUN_FRAMES);
        FUZZ_CHECK(e.floats >= 0 && e.floats <= runs::FLOATS_MAX && e.outfit >= 0 && e.outfit < runs::CHARA_COUNT);
        FUZZ_CHECK(!e.name.empty() && e.name.size() <= world::BOARD_NAME_MAX && wellFormed(e.name));
        FUZZ_CHECK(wellFormed(e.date));
        if (i > 0) FUZZ_CHECK(e.rank > out[i - 1].rank && e.frames >= out[i - 1].frames);
        again += std::to_string(e.rank) + "\t" + e.name + "\t" + std::to_string(e.frames) + "\t" +
                 std::to_string(e.floats) + "\t" + std::to_string(e.outfit) + "\t" + e.date + "\n";
    }
    std::vector<world::Entry> back;
    FUZZ_CHECK(world::parseBoard(again, back));
    FUZZ_CHECK(back.size() == out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        FUZZ_CHECK(back[i].rank == out[i].rank && back[i].name == out[i].name && back[i].frames == out[i].frames &&
                   back[i].floats == out[i].floats && back[i].outfit == out[i].outfit && back[i].date == out[i].date);
}

void verdicts(const std::string& body) {
    for (int status : {200, 401, 413, 422, 429, 500, 503}) {
        for (bool cut : {false, true}) {
            kit::HttpResult result;
            result.status = status;
            const world::Verdict v = world::readVerdict(result, body, cut);
            if (v.kind == world::Verdict::ACCEPTED || v.kind == world::Verdict::KEPT) {
                FUZZ_CHECK(status == 200 && !cut);
                FUZZ_CHECK(v.stage >= 0 && v.stage <= 999 && v.rank >= 1);
                FUZZ_CHECK(v.frames >= 1 && v.frames <= runs::MAX_RUN_FRAMES);
            }
            if (v.kind == world::Verdict::REFUSED) FUZZ_CHECK(v.reason.size() <= 60 && wellFormed(v.reason));
            const std::string line = world::verdictLine(v.stage < 0 ? 0 : v.stage, v);
            FUZZ_CHECK(!line.empty());
        }
    }
}

void runDownload(const std::string& body) {
    static const StageBytes stage = editor::toBytes(fuzz::walkStage(8), 0);
    runs::Run run;
    std::string why;
    if (runs::checkRun(body, 0, stage, run, why) != runs::Load::OK) {
        FUZZ_CHECK(!why.empty());
        return;
    }
    FUZZ_CHECK(run.stage == 0);
    const runs::Verdict v = runs::playRun(run, stage);
    FUZZ_CHECK(v.result == runs::Verdict::CLEAR && v.frames == run.time);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    const std::string text(reinterpret_cast<const char*>(data), size);
    board(text);
    verdicts(text);
    runDownload(text);
    return 0;
}
