#pragma once
// What is known of the line a file whose times may jump plays on. Its open
// either walked every header (and mapped the pieces where the times jump)
// or read the file through for its pieces; this remembers which, so that a
// reader that meets a jump the walk did not see (the pipelines' safety net)
// has the file read through once, and no file is read through twice. The
// demultiplexer owns one (IZMDemuxer::Line). Calls that may read are for
// the reader's own thread.

class CZMLineKnowledge {
public:
    // What the line is learnt from: the demultiplexer that owns this.
    class Source {
    public:
        // Open, with a stream of its own.
        virtual bool LineReadable() = 0;
        // A map of pieces is in use.
        virtual bool LineMapped() = 0;
        // Maps the file's pieces by reading it through now; the reading
        // position stays.
        virtual void ReadLineThrough() = 0;

    protected:
        ~Source() = default;
    };

    explicit CZMLineKnowledge(Source& source) : m_source(&source) {}
    CZMLineKnowledge(const CZMLineKnowledge&) = delete;
    CZMLineKnowledge& operator=(const CZMLineKnowledge&) = delete;
    // What survives a reopen of the same file moves: a file read through is
    // not read again. The source stays the one given at construction; the
    // moved-from knows nothing.
    CZMLineKnowledge(CZMLineKnowledge&& other) noexcept;
    CZMLineKnowledge& operator=(CZMLineKnowledge&& other) noexcept;

    // After a reader's turn: where the reader met a jump that no map holds
    // (jumpsMet), reads the file through now, once per open, so the length
    // and later seeks follow the pieces. True when a map came in by this
    // call.
    bool TakeReaderJumps(bool jumpsMet);
    // The owner read the file through for its pieces itself (at open): it
    // is not read through again.
    void ReadThroughDone() { m_readThrough = true; }
    // The owner walked every header at open and so knows whether the times
    // jump (and mapped them where they do).
    void WalkedWhole() { m_walked = true; }
    // The file closed: nothing is known.
    void Forget();

private:
    Source* m_source;
    bool m_readThrough = false; // the file was read through for its pieces
    bool m_walked = false;      // see WalkedWhole
};
