// libFuzzer target: load files as the console finds them in its folder,
// through the checker and the reader, plain and enciphered, and the results
// written back for what was read.
#include "loading/format/LoadFile.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = QStringLiteral("fuzz.Qorv");
    const QDate today(2024, 3, 4);
    for (int mode = 0; mode < 3; ++mode) {
        qorv::LoadFileSettings settings;
        settings.controlMedi = mode == 1;
        settings.encipher = mode == 2;
        QString reason;
        const std::optional<qorv::LoadFileContent> content = qorv::ValidarYLeerFicheroCargas(
            path, bytes, settings, today, qorv::defaultLoadFileLineCipher(), &reason);
        // A refused file says why.
        if (!content && reason.isEmpty())
            std::abort();
        try {
            const qorv::LoadFileContent read = qorv::LeerFicheroCargas(path, bytes, settings, today);
            (void)qorv::unfinishedLoadOf(read);
            (void)qorv::ResultadoCargasBytes(read, settings);
        } catch (const qorv::LoadFileError&) {
        }
    }
    return 0;
}
