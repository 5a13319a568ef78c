#pragma once
// What is known of the line a file whose times may jump plays on: whether
// its pieces are mapped, how far the line is known, and the waiting for it.
// The demultiplexer owns one (IZMDemuxer::Line) and the pipelines ask it
// before an answer that depends on where a time lies, and after meeting a
// jump.
//
// Such a file is read through for its pieces at most once per open: at
// once, or by a scout (CZMLineScout) on a thread of its own beside a player,
// whose map is taken over once it is whole. Calls that may read are for the
// reader's own thread.

#include <cstdint>
#include <memory>

class CZMLineScout;
class CZMPieceList;

class CZMLineKnowledge {
public:
    // What the line is learnt from: the demultiplexer that owns this.
    class Source {
    public:
        // Open, with a stream of its own.
        virtual bool LineReadable() = 0;
        // A map of pieces is in use.
        virtual bool LineMapped() = 0;
        // The container's times may restart or jump.
        virtual bool LineMayJump() = 0;
        // Maps the file's pieces by reading it through now; the reading
        // position stays.
        virtual void ReadLineThrough() = 0;
        // A scout over a second reader of the same bytes; null where the
        // source gives none.
        virtual std::unique_ptr<CZMLineScout> NewLineScout() = 0;
        // The pieces a scout found in the whole file become the map.
        virtual void TakeLine(const CZMPieceList& pieces) = 0;

    protected:
        ~Source() = default;
    };

    explicit CZMLineKnowledge(Source& source);
    ~CZMLineKnowledge(); // stops a scout
    CZMLineKnowledge(const CZMLineKnowledge&) = delete;
    CZMLineKnowledge& operator=(const CZMLineKnowledge&) = delete;
    // What survives a reopen of the same file moves: the scout goes on by its
    // own reader, and a file read through is not read again. The source
    // stays the one given at construction; the moved-from knows nothing.
    CZMLineKnowledge(CZMLineKnowledge&& other) noexcept;
    CZMLineKnowledge& operator=(CZMLineKnowledge&& other) noexcept;

    // For a reader that plays: a file KnowTo would read through is read
    // through by a scout from now on, so a seek need not wait for a whole
    // read-through. Nothing happens where the source gives no second reader.
    void ScoutBeside();
    // Whether the line is known at line time `line` (ZM_NOTIME: whole)
    // without reading more: no scout reads, or it has read steadily past
    // `line`. Never waits; a scout that is done hands over its map here
    // (the length may change).
    bool Knows(uint64_t line);
    // Before an answer that depends on where line time `line` lies (a seek,
    // a split, a picture for a time; ZM_NOTIME: the length): a file whose
    // times may jump, with no jumps mapped, is read through now once per
    // open; where a scout reads, waits for it only until it knows `line`.
    // True when a map came in by this call (the length changed).
    bool KnowTo(uint64_t line);
    // After a reader's turn: takes a scout's map once whole, and where the
    // reader met a jump that no map holds (jumpsMet), reads the file through
    // now (as far as the scout, where one reads) so the length and later
    // seeks follow the pieces. True when a map came in by this call.
    bool TakeReaderJumps(bool jumpsMet);
    // The owner read the file through for its pieces itself (at open): it
    // is not read through again.
    void ReadThroughDone() { m_readThrough = true; }
    // The owner walked every packet's header at open and so knows whether
    // the times jump (and mapped them where they do): nothing reads the file
    // through for its line again, but for a reader that meets a jump.
    void WalkedWhole() { m_walked = true; }
    // A scout reads beside the reader.
    bool Scouting() const { return m_scout != nullptr; }
    // A scout reads and has met nothing so far that may move the line off
    // the file's own times: a seek may land by those times at once.
    bool SteadySoFar() const;
    // For a seek to line time `line` landed by the file's own times while
    // the line was not known that far (SteadySoFar): kStands once the
    // reading has passed `line` steadily or read the file whole without
    // meeting anything, kMoves once it has met what may move the line
    // before `line` is passed (the seek is to be landed again on the line),
    // kNotYet before either.
    enum class Landing { kNotYet, kStands, kMoves };
    Landing FileTimesLanding(uint64_t line);
    // The file closed: nothing is known, a scout stops.
    void Forget();

private:
    // A file KnowTo would read through now.
    bool AheadWanted() const;
    // Reads through once (waiting for a scout first); true when mapped.
    bool ReadThrough();
    // The scout has read the file whole: its map is the file's, and it goes.
    void TakeScouted();

    Source* m_source;
    bool m_readThrough = false; // the file was read through for its pieces
    bool m_aheadAsked = false;  // KnowTo has answered once, or a scout started
    bool m_walked = false;      // see WalkedWhole
    bool m_scoutLeftOff = false; // the scout taken over had met what may move the line
    std::unique_ptr<CZMLineScout> m_scout;
};
