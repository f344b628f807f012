#pragma once
// Another workstation for the tests of the pharmacy's signature key: a peer
// program (support/PeerProcess.h) that opens the program folder's database
// as the program does and either makes a signature, the first one making
// the key ("sign"), or checks one made before ("verify"). The signature
// travels in the file named by the peer's first argument.
#include "base/ProgramFolder.h"
#include "care/Signatures.h"
#include "data/DataModule.h"
#include "settings/Preferences.h"
#include "support/PeerProcess.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace qorv::test {

inline const QString SignedRecordText = QStringLiteral("Paciente|1|ANA LOPEZ RUIZ|entrega");

// The peer's side, run by a test of its own that the test program names.
inline void runSignatureKeyPeer()
{
    const QString role = peerRole();
    const QString file = peerArguments().value(0);
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        ASSERT_TRUE(CreatePreferences(other.mainDb().connectionName()));
        if (role == QLatin1String("sign")) {
            SignatureFields f;
            f.firmante = QStringLiteral("ANA");
            f.titulo = QStringLiteral("Firma Entrega");
            f.fecha = QStringLiteral("01/03/2026 10:00");
            f.imagen = QImage(40, 20, QImage::Format_RGB32);
            f.imagen.fill(Qt::white);
            QPainter(&f.imagen).drawLine(2, 2, 38, 18);
            const QString firma = signRecord(SignedRecordText, f);
            ASSERT_FALSE(firma.isEmpty());
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(firma.toUtf8());
        } else {
            QFile in(file);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const SignatureCheck c = checkSignature(SignedRecordText, QString::fromUtf8(in.readAll()));
            EXPECT_TRUE(c.present);
            EXPECT_FALSE(c.legacy);
            EXPECT_FALSE(c.manipulada) << "the signature no longer verifies";
        }
        FreePreferences();
    }
    setExecutableNameOverride(QString());
}

} // namespace qorv::test
