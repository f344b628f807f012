#pragma once
// The card reader's maintenance tool, without widgets: linear read and
// write at an address, a write-and-read-back test, new card keys and a new
// reader key, with the key bytes typed in decimal or hexadecimal boxes.
#include "machine/NfcReader.h"

#include <QStringList>
#include <optional>

namespace qorv {

// Six key boxes as key bytes; nothing when one is empty, not a number or
// above 255 (FF).
std::optional<QByteArray> ClaveDeCajas(const QStringList& cajas, bool hex);
// Key bytes as six box texts ("255" or "FF").
QStringList CajasDeClave(const QByteArray& clave, bool hex);
// A decimal box left with a value above 255 is refused (its edit undone).
bool CajaDecimalValida(const QString& texto);

class NfcMaintenance {
public:
    explicit NfcMaintenance(NfcReader& lector)
        : m_lector(lector)
    {
    }

    struct Resultado {
        int estado = 0; // the reader's status code
        QString datos; // what was read (up to the first zero byte)
        int bytes = 0; // bytes read or written
        QString mensaje; // what the pharmacist is told; empty when all went well
    };

    // "LEER" and "ESCRIBIR" at a linear address (decimal texts).
    Resultado LeerLineal(const QString& direccion, const QString& longitud);
    Resultado EscribirLineal(const QString& texto, const QString& direccion, const QString& longitud);
    // The test page: `texto` at address 1 (500 bytes), read back and
    // compared; and the read alone.
    Resultado EscribirPrueba(const QString& texto);
    Resultado LeerPrueba();
    // "FORMAT CARD KEYS": every sector of the card takes keys A and B; the
    // reader's key (index 0) becomes `clave`. The message says the outcome.
    QString FormatearTarjeta(const QStringList& a, const QStringList& b, bool hex);
    QString FormatearLector(const QStringList& clave, bool hex);

private:
    NfcReader& m_lector;
};

} // namespace qorv
