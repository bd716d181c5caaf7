#include "compile/listing_compiler.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/files.h"
#include "common/system_files.h"
#include "compile/listing_source.h"
#include "compile/text_compiler.h"
#include "compile/text_scan.h"
#include "format/message_set.h"

// A long listing in pieces of whole blocks, compiled by threads of their own while this one
// reads the pieces and writes their demos in order.
namespace vistrim {

namespace {

// A piece of a listing: whole blocks, the first piece with the track line before them. It is
// compiled in the protocol the demo is in where the piece starts, as far as that is known when
// it is handed out; the piece is compiled again when the one before it changed the protocol.
struct Piece {
    static constexpr size_t Bytes = size_t{1} << 18;
    static constexpr size_t Slack = 64;  // a zero byte and the bytes that a reader may read past it
    std::unique_ptr<char[]> text{new char[Bytes + Slack]};
    size_t size = 0;
    ListingStart place;  // where it starts in the file and in the text
    bool first = false;
    ProtocolState start;
    ProtocolState end;
    bool compiled = false;  // without a fault
    std::vector<uint8_t> demo;
};

// A compiler of pieces, with the texts it keeps from one piece to the next.
struct PieceCompiler {
    explicit PieceCompiler(std::string_view name) : compiler(makeTextCompiler(source, name, sink)) {}
    ListingSource source;
    DemoSink sink;
    std::unique_ptr<TextCompiler, TextCompilerDeleter> compiler;
};

void compilePiece(PieceCompiler& pieces, Piece& piece) {
    piece.demo.clear();
    pieces.source.openWindow(piece.text.get(), piece.size);
    pieces.sink.bytes = &piece.demo;
    try {
        piece.end = compileText(*pieces.compiler, piece.first, piece.start);
        piece.compiled = true;
    } catch (const FatalError&) {
        // Its fault, or a cut that was no block's start: the compile goes on without pieces there.
        piece.compiled = false;
    }
}

// The threads that compile pieces beside the one that reads and writes them: one fewer than the
// processors, and no more than three (each holds its texts kept and its pieces).
size_t pieceThreads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors < 3 ? 0 : std::min<size_t>(processors - 1, 3);
}

// A thread that compiles the pieces of its turn.
struct PieceThread {
    explicit PieceThread(std::string_view name) : pieces(std::make_unique<PieceCompiler>(name)) {}
    ~PieceThread() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }
    void loop() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return handed != nullptr || stopping; });
            if (handed == nullptr) return;
            Piece* piece = handed;
            hold.unlock();
            std::exception_ptr failure;
            try {
                compilePiece(*pieces, *piece);
            } catch (...) {
                failure = std::current_exception();  // out of memory, and the like
            }
            hold.lock();
            handed = nullptr;
            done = piece;
            thrown = failure;
            changed.notify_all();
        }
    }
    void hand(Piece& piece) {
        {
            std::lock_guard<std::mutex> hold(lock);
            handed = &piece;
            done = nullptr;
        }
        changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return done != nullptr; });
        if (thrown) std::rethrow_exception(thrown);
    }

    std::unique_ptr<PieceCompiler> pieces;
    std::mutex lock;
    std::condition_variable changed;
    Piece* handed = nullptr;
    Piece* done = nullptr;
    std::exception_ptr thrown;
    bool stopping = false;
    std::thread thread;
};

// Where the last line of the text that begins with the word "block" begins (after white
// space), or 0 when none does past the first; a line cut by the text's end does not count.
size_t lastBlockStart(const char* text, size_t size) {
    size_t lineEnd = size;
    while (lineEnd > 0) {
        const size_t lineFeed = std::string_view(text, lineEnd).rfind('\n');
        if (lineFeed == std::string_view::npos) return 0;
        size_t at = lineFeed + 1;
        while (at < lineEnd && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (lineEnd - at > 5 && std::memcmp(text + at, "block", 5) == 0 && !isWordByte(text[at + 5])) return lineFeed + 1;
        lineEnd = lineFeed;
    }
    return 0;
}

// Reads the listing's text from a place of its file on, decoded where the listing is encoded.
struct TextReader {
    int fd;
    std::string_view name;
    TextEncoding encoding = TextEncoding::Bytes;
    std::unique_ptr<uint8_t[]> raw;  // for an encoded listing

    static constexpr size_t RawRoom = size_t{1} << 16;

    // Up to `room` bytes of text from `place` on, and whether the text ended there; false at a
    // character that stands for no byte.
    bool read(const ListingStart& place, char* into, size_t room, size_t& got, bool& ended) {
        got = 0;
        ended = false;
        if (encoding == TextEncoding::Bytes) {
            while (got < room) {
                const size_t read = readSomeAt(fd, into + got, room - got, place.fileOffset + static_cast<int64_t>(got), name);
                if (read == 0) break;
                got += read;
            }
            ended = got < room;
            return true;
        }
        if (!raw) raw.reset(new uint8_t[RawRoom]);
        TextDecoder decoder;
        decoder.encoding = encoding;
        int64_t at = place.fileOffset;
        while (got < room) {
            const size_t read = readSomeAt(fd, raw.get(), RawRoom, at, name);
            if (read == 0) {
                ended = true;
                return decoder.finish();
            }
            size_t done = 0;
            while (done < read && got < room) {
                size_t used = 0;
                got += decoder.decode(raw.get() + done, read - done, into + got, room - got, used);
                done += used;
                if (!decoder.fault.empty()) return false;
            }
            at += static_cast<int64_t>(done);
        }
        return true;
    }

    // Where the text after the first `size` bytes of the piece starts.
    ListingStart after(const Piece& piece) const {
        ListingStart next = piece.place;
        next.fileOffset += encodedLength(encoding, piece.text.get(), piece.size);
        next.textOffset += static_cast<int64_t>(piece.size);
        if (encoding != TextEncoding::Bytes) next.linesBefore += lineFeedsIn(piece.text.get(), piece.text.get() + piece.size);
        return next;
    }
};

// Fills the piece from the text at `place`: up to Piece::Bytes, cut before its last block, all
// that is left at the end. False when the piece cannot be cut (a block as long as a piece, or a
// character that stands for no byte, which the compile alone then meets).
bool readPiece(TextReader& reader, const ListingStart& place, Piece& piece, bool& last) {
    size_t got = 0;
    if (!reader.read(place, piece.text.get(), Piece::Bytes, got, last)) return false;
    piece.size = last ? got : lastBlockStart(piece.text.get(), got);
    piece.place = place;
    piece.first = place.textOffset == 0;
    std::memset(piece.text.get() + piece.size, 0, Piece::Slack);
    return last || piece.size != 0;
}

// Compiles the listing alone from that place of the file on, in that protocol.
void compileFrom(std::string_view name, const ListingStart& place, bool first, const ProtocolState& protocol,
                 DemoSink& sink) {
    ListingSource source;
    source.openFile(name, place);
    compileText(*makeTextCompiler(source, name, sink), first, protocol);
}

}  // namespace

void compileListingFile(std::string_view name, DemoSink& sink) {
    int64_t size = 0;
    const int fd = openForReading(name, size);
    struct Closing {
        int fd;
        ~Closing() { closeQuietly(fd); }
    } closing{fd};
    const bool longFile = isOrdinaryFile(fd) && size >= static_cast<int64_t>(4 * Piece::Bytes);
    // The threads that compile the pieces, each in the pieces of its own turn; a short listing,
    // or a text that cannot be read again from a place in it, is compiled alone. The pieces go
    // after the threads, which are stopped (on every way out) before the pieces they hold go.
    const size_t wanted = longFile ? pieceThreads() : 0;
    std::vector<Piece> pieces(wanted);  // piece n goes to thread n % turns
    std::vector<std::unique_ptr<PieceThread>> threads;
    for (size_t i = 0; i < wanted; ++i) {
        auto thread = std::make_unique<PieceThread>(name);
        try {
            thread->thread = std::thread(&PieceThread::loop, thread.get());
        } catch (const std::system_error&) {
            break;
        }
        threads.push_back(std::move(thread));
    }
    if (threads.size() < 2) {
        threads.clear();
        compileFrom(name, ListingStart{}, true, ProtocolState{}, sink);
        return;
    }
    // The text starts after the mark of an encoded listing.
    TextReader reader{fd, name, TextEncoding::Bytes, nullptr};
    ListingStart place;  // where the next piece to be read starts
    {
        uint8_t mark[3] = {};
        size_t markSize = 0;
        while (markSize < sizeof mark) {
            const size_t read = readSomeAt(fd, mark + markSize, sizeof mark - markSize, static_cast<int64_t>(markSize), name);
            if (read == 0) break;
            markSize += read;
        }
        size_t markLength = 0;
        reader.encoding = encodingMarkedBy(mark, markSize, markLength);
        place.fileOffset = static_cast<int64_t>(markLength);
        place.encoding = reader.encoding;
    }
    const size_t turns = threads.size();
    std::unique_ptr<PieceCompiler> here;  // for a piece to be compiled again, made when one is
    ProtocolState protocol;  // of the demo where the next piece to be written starts
    bool last = false;
    bool cut = true;
    // Reads the next piece into its thread's place and hands it over, in the protocol known now.
    auto handNext = [&](size_t turn) {
        if (last || !cut) return false;
        Piece& piece = pieces[turn];
        cut = readPiece(reader, place, piece, last);
        if (!cut) return false;
        piece.start = protocol;
        place = reader.after(piece);
        threads[turn]->hand(piece);
        return true;
    };
    std::vector<bool> handed(turns, false);
    for (size_t turn = 0; turn < turns; ++turn) handed[turn] = handNext(turn);
    for (size_t turn = 0; handed[turn]; turn = (turn + 1) % turns) {
        threads[turn]->wait();
        Piece& piece = pieces[turn];
        // A piece read in another protocol than the one where it starts (one before it changed
        // it) is compiled again.
        if (!(piece.start == protocol)) {
            if (!here) here = std::make_unique<PieceCompiler>(name);
            piece.start = protocol;
            compilePiece(*here, piece);
        }
        if (!piece.compiled) {
            // From a piece with a fault (or cut where no block starts) on, the compile goes on alone.
            const ListingStart from = piece.place;
            const bool first = piece.first;
            for (size_t other = 0; other < turns; ++other) {
                if (other != turn && handed[other]) threads[other]->wait();
            }
            threads.clear();
            compileFrom(name, from, first, protocol, sink);
            return;
        }
        sink.write(piece.demo.data(), piece.demo.size());
        protocol = piece.end;
        handed[turn] = handNext(turn);
    }
    threads.clear();
    if (!cut) compileFrom(name, place, place.textOffset == 0, protocol, sink);
}

}  // namespace vistrim
