#pragma once
// A file stream reached through a stream of the test's own, which a test
// derives from to watch or hold the reads (Read) or to give a second reader
// (OpenAnother); everything else goes to the file as it is.

#include "base/izmstream.h"
#include "base/zmbase.h"

#include <QString>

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
