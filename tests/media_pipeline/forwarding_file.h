#pragma once
// A file stream reached through a stream of the test's own, which a test
// derives from to watch or hold the reads (Read) or to give a second reader
// (OpenAnother); everything else goes to the file as it is.

#include "base/izmstream.h"
#include "base/zmbase.h"
#include "pipeline/izmplayer.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class ForwardingFile : public CZMObject<IZMStream> {
public:
    explicit ForwardingFile(const QString& path) : m_file(CZMBase::NewFile(path.toUtf8().constData(), 0)), m_path(path)
    {
    }
    bool ok() const { return static_cast<bool>(m_file); }
    const QString& path() const { return m_path; }

    uint32_t Read(uint8_t* buffer, uint32_t size) override { return m_file->Read(buffer, size); }
    uint32_t Write(const uint8_t*, uint32_t) override { return 0; }
    uint32_t Seek(uint64_t position) override { return m_file->Seek(position); }
    uint64_t GetLength() override { return m_file->GetLength(); }
    uint64_t GetPos() override { return m_file->GetPos(); }
    uint32_t CanSeek() override { return 1; }
    uint32_t Reset() override { return m_file->Seek(0); }
    uint32_t ReadFailed() override { return m_file->ReadFailed(); }

protected:
    CZMRef<IZMStream> m_file;

private:
    QString m_path;
};

// A file whose second reader (IZMStream::OpenAnother, which a reading on
// another thread would take) reads nothing until the test lets it.
class GatedBesideFile : public ForwardingFile {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        void Open()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                open = true;
            }
            opened.notify_all();
        }
        void Pass()
        {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [this] { return open; });
        }
    };

    GatedBesideFile(const QString& path, std::shared_ptr<Gate> gate, bool beside = false)
        : ForwardingFile(path), m_gate(std::move(gate)), m_beside(beside)
    {
    }

    uint32_t Read(uint8_t* buffer, uint32_t size) override
    {
        if (m_beside)
            m_gate->Pass();
        return m_file->Read(buffer, size);
    }
    IZMStream* OpenAnother() override { return m_beside ? nullptr : new GatedBesideFile(path(), m_gate, true); }

private:
    std::shared_ptr<Gate> m_gate;
    bool m_beside;
};

// A player opened over `path` through a GatedBesideFile (on `shared`, else
// a gate of its own): what its open reads beside itself waits for
// `gate->Open()`, which its end calls at the latest, so a case that stops
// early leaves no reader held. `opened`: OpenEx's answer (0 also where the
// file or the player could not be had).
struct GatedPlayer {
    explicit GatedPlayer(const QString& path, std::shared_ptr<GatedBesideFile::Gate> shared = nullptr)
        : gate(shared ? std::move(shared) : std::make_shared<GatedBesideFile::Gate>()),
          stream(new GatedBesideFile(path, gate)), player(CZMBase::NewPlayer(0xFFFFFFFF))
    {
        if (stream->ok() && player)
            opened = player->OpenEx(stream.get(), 0, 0, 0, 0);
    }
    ~GatedPlayer() { gate->Open(); }
    GatedPlayer(const GatedPlayer&) = delete;
    GatedPlayer& operator=(const GatedPlayer&) = delete;

    std::shared_ptr<GatedBesideFile::Gate> gate;
    CZMRef<GatedBesideFile> stream;
    CZMRef<IZMPlayer2> player;
    uint32_t opened = 0;
};
