/*
 * Reads, writes and re-keys MIFARE Classic 1K cards over PC/SC, and keeps the reader and card
 * state that the screens show. Each MainLoop call opens the reader if needed and refreshes that
 * state; the UI_ methods then work on the card through the back end, and both skip their work
 * while m_busy is set. The back end maps linear data addresses to blocks, opens each sector with a
 * stored key and returns status codes that NombreEstadoNfc names. Card keys and reader keys are
 * separate: after a card gets a new key, the reader needs the same key before it can open the
 * sectors again.
 */
#include "machine/NfcReader.h"

#include "base/Cp1252.h"

#include <QStringList>

namespace qorv {

// The tables are indexed by code minus the start of their range, so the order of their entries
// must not change. Code 82 is reader[2], "CAN_NOT_OPEN_READER ", and code 160 gives
// "FT_STATUS_ERROR_1". Codes between the ranges, and negative ones, give an empty text.
QString NombreEstadoNfc(int code)
{
    static const char* const base[] = {"DL_OK ",
                                       "COMMUNICATION_ERROR ",
                                       "CHKSUM_ERROR ",
                                       "READING_ERROR ",
                                       "WRITING_ERROR ",
                                       "BUFFER_OVERFLOW ",
                                       "MAX_ADDRESS_EXCEEDED ",
                                       "MAX_KEY_INDEX_EXCEEDED ",
                                       "NO_CARD ",
                                       "COMMAND_NOT_SUPPORTED ",
                                       "FORBIDEN_DIRECT_WRITE_IN_SECTOR_TRAILER ",
                                       "ADDRESSED_BLOCK_IS_NOT_SECTOR_TRAILER ",
                                       "WRONG_ADDRESS_MODE ",
                                       "WRONG_ACCESS_BITS_VALUES ",
                                       "AUTH_ERROR ",
                                       "PARAMETERS_ERROR ",
                                       "MAX_SIZE_EXCEEDED ",
                                       "UNSUPPORTED_CARD_TYPE "};
    static const char* const reader[] = {"COMMUNICATION_BREAK ",   "NO_MEMORY_ERROR ",      "CAN_NOT_OPEN_READER ",
                                         "READER_NOT_SUPPORTED ",  "READER_OPENING_ERROR ", "READER_PORT_NOT_OPENED ",
                                         "CANT_CLOSE_READER_PORT "};
    static const char* const other[] = {"WRITE_VERIFICATION_ERROR ",
                                        "BUFFER_SIZE_EXCEEDED ",
                                        "VALUE_BLOCK_INVALID ",
                                        "VALUE_BLOCK_ADDR_INVALID ",
                                        "VALUE_BLOCK_MANIPULATION_ERROR ",
                                        "WRONG_UI_MODE",
                                        "KEYS_LOCKED",
                                        "KEYS_UNLOCKED",
                                        "WRONG_PASSWORD",
                                        "CAN_NOT_LOCK_DEVICE",
                                        "CAN_NOT_UNLOCK_DEVICE",
                                        "DEVICE_EEPROM_BUSY",
                                        "RTC_SET_ERROR"};
    if (code >= 0 && code <= 17)
        return QString::fromLatin1(base[code]);
    if (code >= 80 && code <= 86)
        return QString::fromLatin1(reader[code - 80]);
    if (code >= 112 && code <= 124)
        return QString::fromLatin1(other[code - 112]);
    if (code >= 160 && code <= 168)
        return QStringLiteral("FT_STATUS_ERROR_%1").arg(code - 159);
    return QString();
}

namespace {

// The width is a minimum: 33 with 2 digits gives "$21", and a larger value is not cut.
QString nfcHex(quint64 v, int digits)
{
    return u'$' + QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

// --- PC/SC back end: MIFARE Classic 1K through the storage-card commands ---

constexpr int kSectores1K = 16;
// Sector 0 offers two data blocks, because its first block belongs to the manufacturer; the other
// 15 sectors offer three of 16 bytes each. Trailers hold keys and are not counted.
constexpr int kCapacidad1K = 2 * 16 + 15 * 3 * 16; // 752
constexpr quint8 kTipoMifare1K = 0x21; // the reader maker's card type code (DL_MIFARE_CLASSIC_1K)

// A card command succeeded when its answer ends in the status word 90 00. An answer shorter than
// two bytes counts as a failure, so an empty one needs no separate test.
bool swOk(const QByteArray& r)
{
    return r.size() >= 2 && quint8(r.at(r.size() - 2)) == 0x90 && r.at(r.size() - 1) == 0;
}

// Block number of a linear data address (block 0 and trailers skipped).
int bloqueDeDireccion(int a)
{
    // Addresses 0 to 31 are blocks 1 and 2. After them every 48 bytes fill one sector: address 80
    // leaves 48, which gives (1 + 1) * 4 + 0 = block 8, the first of sector 2. The last address,
    // 751, falls in block 62, just before the last trailer.
    if (a < 32)
        return 1 + a / 16;
    a -= 32;
    return (1 + a / 48) * 4 + (a % 48) / 16;
}

// Holds 32 key slots in memory, chosen by indiceClave, and loads the chosen one into the reader
// when a sector is opened. The slots start as six FF bytes, the usual key of a new card, and
// return to that with each new object.
class PcscNfcBackend final : public NfcBackend {
public:
    explicit PcscNfcBackend(std::unique_ptr<ApduChannel> canal)
        : m_canal(std::move(canal))
    {
        for (QByteArray& k : m_claves)
            k = QByteArray(6, '\xFF');
    }
    int ReaderOpen() override
    {
        QString nombre;
        const int r = m_canal->open(&nombre);
        m_abierto = r == 0;
        m_nombre = nombre;
        return r;
    }
    int ReaderClose() override
    {
        m_canal->close();
        m_abierto = false;
        return 0;
    }
    int GetReaderType(quint32* tipo) override
    {
        if (!m_abierto)
            return nfcstatus::READER_PORT_NOT_OPENED;
        // PC/SC names readers, it has no type number: a stable code from the name.
        *tipo = qHash(m_nombre) & 0x7FFFFFFF;
        return 0;
    }
    // The serial is the same name-derived number as the type, so two readers with one name cannot
    // be told apart by it.
    int GetReaderSerialNumber(quint32* serie) override { return GetReaderType(serie); }
    int GetDlogicCardType(quint8* tipo) override
    {
        if (!m_abierto)
            return nfcstatus::READER_PORT_NOT_OPENED;
        QByteArray atr;
        // Connects to the card on each call, so a repeated call notices a card that was changed or
        // taken away.
        const int r = m_canal->connectCard(&atr);
        // The size test must stay first, since the bytes up to 14 are read after it.
        if (r != 0)
            return r;
        // PC/SC part 3 storage-card ATR: the card name is in bytes 13 and 14.
        if (atr.size() >= 15 && atr.at(4) == char(0x80) && atr.at(5) == 0x4F && atr.at(13) == 0 && atr.at(14) == 1) {
            *tipo = kTipoMifare1K;
            return 0;
        }
        *tipo = 0;
        return nfcstatus::UNSUPPORTED_CARD_TYPE;
    }
    int GetCardIdEx(quint8* sak, QByteArray* uid) override
    {
        // The PC/SC command that asks for the card's UID; the answer is the UID followed by the
        // two status bytes, which are cut off below. On failure neither output is touched.
        const QByteArray r = m_canal->transmit(QByteArray("\xFF\xCA\x00\x00\x00", 5));
        if (!swOk(r))
            return nfcstatus::NO_CARD;
        *sak = 0x08;
        *uid = r.left(r.size() - 2);
        return 0;
    }
    // Reads whole blocks and keeps the wanted part of each. Address 1 with length 500 takes 15
    // bytes of the first block, 30 full blocks and 5 bytes of the last one. After an error datos
    // may hold the blocks read so far, so it counts only when the result is 0.
    int LinearRead(QByteArray* datos, int direccion, int longitud, int modoAuth, int indiceClave) override
    {
        datos->clear();
        if (const int r = rango(direccion, longitud, indiceClave))
            return r;
        // No block belongs to sector -1, so the first block always authenticates.
        int sector = -1;
        for (int a = direccion; a < direccion + longitud;) {
            const int aligned = (a / 16) * 16;
            const int bloque = bloqueDeDireccion(aligned);
            if (const int r = autenticar(bloque, &sector, modoAuth, indiceClave))
                return r;
            const QByteArray resp = m_canal->transmit(QByteArray("\xFF\xB0\x00", 3) + char(bloque) + char(16));
            // A full answer is 16 data bytes and 2 status bytes.
            if (!swOk(resp) || resp.size() != 18)
                return nfcstatus::READING_ERROR;
            const QByteArray bloqueDatos = resp.left(16);
            const int desde = qMax(direccion, aligned) - aligned;
            const int hasta = qMin(direccion + longitud, aligned + 16) - aligned;
            datos->append(bloqueDatos.mid(desde, hasta - desde));
            a = aligned + 16;
        }
        return 0;
    }
    // Writes block by block, since the card takes only whole blocks. Nothing is undone on an
    // error: the blocks already written stay, and escritos tells how many of the caller's bytes
    // they hold.
    int LinearWrite(const QByteArray& datos, int direccion, int* escritos, int modoAuth, int indiceClave) override
    {
        *escritos = 0;
        const int longitud = int(datos.size());
        if (const int r = rango(direccion, longitud, indiceClave))
            return r;
        int sector = -1;
        for (int a = direccion; a < direccion + longitud;) {
            const int aligned = (a / 16) * 16;
            const int bloque = bloqueDeDireccion(aligned);
            if (const int r = autenticar(bloque, &sector, modoAuth, indiceClave))
                return r;
            QByteArray contenido(16, '\0');
            const int desde = a - aligned;
            const int hasta = qMin(direccion + longitud, aligned + 16) - aligned;
            // Only the first and the last block can be partial. A write at address 1 has desde 1,
            // so byte 0 of that block is read first and written back.
            if (desde > 0 || hasta < 16) {
                // Part of a block: keep the rest of it as it is.
                const QByteArray resp = m_canal->transmit(QByteArray("\xFF\xB0\x00", 3) + char(bloque) + char(16));
                if (!swOk(resp) || resp.size() != 18)
                    return nfcstatus::READING_ERROR;
                contenido = resp.left(16);
            }
            contenido.replace(desde, hasta - desde, datos.mid(a - direccion, hasta - desde));
            const QByteArray resp = m_canal->transmit(QByteArray("\xFF\xD6\x00", 3) + char(bloque) + char(16)
                                                      + contenido);
            if (!swOk(resp))
                return nfcstatus::WRITING_ERROR;
            *escritos += hasta - desde;
            a = aligned + 16;
        }
        return 0;
    }
    // Rewrites the trailer of each sector, opening it with the key stored at indiceClave, which
    // must therefore still be the card's present key. If it stops midway, the first *sectores
    // sectors already have the new keys and the rest keep the old ones. The stored key is not
    // changed here.
    int LinearFormatCard(const QByteArray& claveA, quint8 bitsBloque, quint8 bitsTrailer, quint8 byte9,
                         const QByteArray& claveB, int* sectores, int modoAuth, int indiceClave) override
    {
        *sectores = 0;
        if (claveA.size() != 6 || claveB.size() != 6 || indiceClave < 0 || indiceClave >= int(std::size(m_claves)))
            return nfcstatus::PARAMETERS_ERROR;
        // Block data readable and writable with key A or B (000), trailer: key
        // A writes keys, B readable (001): the transport access bytes.
        if (bitsBloque != 0 || bitsTrailer != 1)
            return nfcstatus::WRONG_ACCESS_BITS_VALUES;
        // The trailer is 16 bytes: key A (6), access bits (3), one free byte and key B (6). The
        // access bytes carry each bit also inverted, so they must not be edited singly; a wrong
        // pattern can lock the sector for good.
        const QByteArray trailer = claveA + QByteArray("\xFF\x07\x80", 3) + char(byte9) + claveB;
        for (int s = 0; s < kSectores1K; ++s) {
            int sector = -1;
            // The trailer is the fourth block of its sector, from block 3 to block 63.
            const int bloque = s * 4 + 3;
            if (const int r = autenticar(bloque, &sector, modoAuth, indiceClave))
                return r;
            const QByteArray resp = m_canal->transmit(QByteArray("\xFF\xD6\x00", 3) + char(bloque) + char(16)
                                                      + trailer);
            if (!swOk(resp))
                return nfcstatus::WRITING_ERROR;
            ++*sectores;
        }
        return 0;
    }
    // Changes only the slot in memory, so it works with the reader closed. The key reaches the
    // reader the next time autenticar loads it.
    int ReaderKeyWrite(const QByteArray& clave, int indiceClave) override
    {
        if (clave.size() != 6 || indiceClave < 0 || indiceClave >= int(std::size(m_claves)))
            return nfcstatus::PARAMETERS_ERROR;
        m_claves[indiceClave] = clave;
        return 0;
    }

private:
    // Checks shared by linear reads and writes, made before the card is addressed. A range may end
    // exactly at 752: address 252 with length 500 passes, 253 does not. Length 0 passes too and
    // leaves the loops with nothing to do.
    int rango(int direccion, int longitud, int indiceClave) const
    {
        if (!m_abierto)
            return nfcstatus::READER_PORT_NOT_OPENED;
        if (direccion < 0 || longitud < 0 || indiceClave < 0 || indiceClave >= int(std::size(m_claves)))
            return nfcstatus::PARAMETERS_ERROR;
        if (direccion + longitud > kCapacidad1K)
            return nfcstatus::MAX_SIZE_EXCEEDED;
        return 0;
    }
    // Loads the key into the reader's volatile slot and opens the block's
    // sector (once per sector in a run).
    int autenticar(int bloque, int* sector, int modoAuth, int indiceClave)
    {
        // Blocks 4 to 7 all give sector 1, so one authentication serves the run. The sector is
        // noted only after success.
        if (bloque / 4 == *sector)
            return 0;
        // The load command names key slot 0, and the last byte of the authentication below names
        // the same slot; the two must agree.
        const QByteArray carga = QByteArray("\xFF\x82\x00\x00\x06", 5) + m_claves[indiceClave];
        if (!swOk(m_canal->transmit(carga)))
            return nfcstatus::AUTH_ERROR;
        // 0x60 asks for key A and 0x61 for key B; any mode but kAuth1B uses key A.
        const char tipo = char(modoAuth == kAuth1B ? 0x61 : 0x60);
        const QByteArray auth = QByteArray("\xFF\x86\x00\x00\x05\x01\x00", 7) + char(bloque) + tipo + char(0);
        if (!swOk(m_canal->transmit(auth)))
            return nfcstatus::AUTH_ERROR;
        *sector = bloque / 4;
        return 0;
    }
    std::unique_ptr<ApduChannel> m_canal;
    bool m_abierto = false;
    QString m_nombre;
    QByteArray m_claves[32];
};

} // namespace

std::unique_ptr<NfcBackend> makePcscNfcBackend(std::unique_ptr<ApduChannel> canal)
{
    return std::make_unique<PcscNfcBackend>(std::move(canal));
}

// --- The reader component ---------------------------------------------------

namespace {

// Sets the flag for the length of a scope, so that every return clears it. It does not test the
// flag itself: callers must do so before creating one, or the inner guard would clear the flag of
// the outer one.
struct NfcBusy {
    explicit NfcBusy(bool& f)
        : flag(f)
    {
        flag = true;
    }
    ~NfcBusy() { flag = false; }
    bool& flag;
};

// Unlike the maintenance parser this lets negative numbers through; the PC/SC back end answers a
// negative address with PARAMETERS_ERROR.
bool nfcEntero(const QString& s, int* v)
{
    bool ok = false;
    *v = s.trimmed().toInt(&ok);
    return ok;
}

} // namespace

NfcReader::NfcReader(std::unique_ptr<NfcBackend> backend)
    : m_backend(std::move(backend))
{
}

// One round of polling: open if needed, then ask for reader type, serial and card. m_conn stays
// true between rounds, so an open reader is not opened again until a type query fails.
void NfcReader::MainLoop()
{
    if (m_busy)
        return;
    NfcBusy busy(m_busy);
    if (!m_conn) {
        m_estadoLector = m_backend->ReaderOpen();
        if (m_estadoLector != 0) {
            m_tipoLector.clear();
            m_serieLector.clear();
            m_tipoTarjeta.clear();
            m_serieTarjeta.clear();
            m_uidSize.clear();
            // -1 means that the card was not asked at all, as distinct from a status of the back
            // end.
            m_estadoTarjeta = -1;
            return;
        }
        m_conn = true;
    }
    quint32 tipo = 0;
    m_estadoLector = m_backend->GetReaderType(&tipo);
    if (m_estadoLector != 0) {
        // Clearing m_conn makes the next round open the reader again. This round goes on, and the
        // card query below sets the card state for the closed reader.
        m_conn = false;
        m_backend->ReaderClose();
        m_tipoLector.clear();
    } else {
        m_tipoLector = nfcHex(tipo, 8);
    }
    quint32 serie = 0;
    if (m_backend->GetReaderSerialNumber(&serie) == 0)
        m_serieLector = nfcHex(serie, 8);
    quint8 tipoTarjeta = 0;
    m_estadoTarjeta = m_backend->GetDlogicCardType(&tipoTarjeta);
    if (m_estadoTarjeta != 0) {
        m_tipoTarjeta.clear();
        m_serieTarjeta.clear();
        m_uidSize.clear();
        m_cardKeysButton = true;
        return;
    }
    // Cards of types up to 10 (Ultralight, NTAG) have no sector keys.
    m_cardKeysButton = tipoTarjeta > 10;
    quint8 sak = 0;
    QByteArray uid;
    // The result is not needed: on failure uid stays empty, which gives size "$00" and no serial.
    m_backend->GetCardIdEx(&sak, &uid);
    m_tipoTarjeta = nfcHex(tipoTarjeta, 2);
    m_uidSize = nfcHex(quint64(uid.size()), 2);
    m_serieTarjeta = uid.isEmpty() ? QString() : u'$' + QString::fromLatin1(uid.toHex().toUpper());
}

// An open reader without error reads "CONNECTED | $00 DL_OK ".
QString NfcReader::barraLector() const
{
    return (m_conn ? QStringLiteral("CONNECTED") : QStringLiteral("NOT CONNECTED")) + QStringLiteral(" | ")
        + nfcHex(quint64(qMax(m_estadoLector, 0)), 2) + u' ' + NombreEstadoNfc(qMax(m_estadoLector, 0));
}

QString NfcReader::barraTarjeta() const
{
    // The unknown state -1 is shown as code 0, so the words before the bar, not the code, tell
    // whether there is a card.
    const int c = qMax(m_estadoTarjeta, 0);
    return (m_estadoTarjeta == 0 ? QStringLiteral("CONNECTED") : QStringLiteral("NOT CONNECTED"))
        + QStringLiteral(" | ") + nfcHex(quint64(c), 2) + u' ' + NombreEstadoNfc(c);
}

// Uses the configured indiceClave, while the UI_ read and write use slot 0. It neither tests
// m_busy nor updates the card state.
int NfcReader::leer(int direccion, int longitud, QByteArray* datos)
{
    return m_backend->LinearRead(datos, direccion, longitud, modoAuth, indiceClave);
}

int NfcReader::escribir(const QByteArray& datos, int direccion, int* escritos)
{
    return m_backend->LinearWrite(datos, direccion, escritos, modoAuth, indiceClave);
}

int NfcReader::formatearClaves(const QByteArray& claveA, const QByteArray& claveB)
{
    int sectores = 0;
    // 0 and 1 are the only access settings the PC/SC back end accepts; 45 goes into the trailer's
    // free byte.
    m_estadoTarjeta = m_backend->LinearFormatCard(claveA, 0, 1, 45, claveB, &sectores, modoAuth, indiceClave);
    return m_estadoTarjeta;
}

// Returns the back end's status. 0 also comes back when busy or when the text is blank, with
// nothing written.
int NfcReader::UI_Escribirtarjeta(const QString& texto, const QString& posicion, const QString& longitud)
{
    if (m_busy)
        return 0;
    if (texto.trimmed().isEmpty()) {
        m_mensaje = QStringLiteral("You must enter any data !");
        return 0;
    }
    int dir = 0, lon = 0;
    if (!nfcEntero(posicion, &dir) || !nfcEntero(longitud, &lon)) {
        m_mensaje = QStringLiteral("You must enter a number between 0 and 255 or 0 and FF hexadecimal !");
        return nfcstatus::PARAMETERS_ERROR;
    }
    NfcBusy busy(m_busy);
    int escritos = 0;
    // No zeros are added: card bytes after a shorter text stay as they were.
    const int r = m_backend->LinearWrite(toCp1252(texto).left(lon), dir, &escritos, modoAuth, 0);
    m_estadoTarjeta = r;
    return r;
}

// An empty result can mean busy, a bad number, a failed read or no text; only a read that was
// tried updates m_estadoTarjeta.
QString NfcReader::UI_LeerTarjeta(const QString& posicion, const QString& longitud)
{
    if (m_busy)
        return QString();
    int dir = 0, lon = 0;
    if (!nfcEntero(posicion, &dir) || !nfcEntero(longitud, &lon))
        return QString();
    NfcBusy busy(m_busy);
    QByteArray datos;
    const int r = m_backend->LinearRead(&datos, dir, lon, modoAuth, 0);
    m_estadoTarjeta = r;
    if (r != 0)
        return QString();
    const int cero = datos.indexOf('\0');
    if (cero >= 0)
        datos.truncate(cero);
    return fromCp1252(datos).left(500);
}

// Reads 700 bytes so that the key is tried on sectors 0 to 14, not just the first. Only AUTH_ERROR
// counts as a refusal; another error, such as a closed reader, still gives true, and busy gives
// false.
bool NfcReader::UI_LectorAutorizado()
{
    if (m_busy)
        return false;
    NfcBusy busy(m_busy);
    QByteArray datos;
    return m_backend->LinearRead(&datos, 0, 700, modoAuth, 0) != nfcstatus::AUTH_ERROR;
}

// Takes six decimal texts from 0 to 255. On failure out may hold the bytes parsed before the bad
// one.
bool NfcReader::keyBytes(const QStringList& c, QByteArray* out)
{
    out->clear();
    if (c.size() != 6)
        return false;
    for (const QString& s : c) {
        int v = 0;
        if (!nfcEntero(s, &v) || v < 0 || v > 255)
            return false;
        out->append(char(v));
    }
    return true;
}

bool NfcReader::UI_FormatearTarjeta(const QStringList& claveA)
{
    if (m_busy)
        return false;
    QByteArray a;
    if (!keyBytes(claveA, &a)) {
        m_mensaje = QStringLiteral("You must enter a number between 0 and 255 or 0 and FF hexadecimal !");
        return false;
    }
    NfcBusy busy(m_busy);
    int sectores = 0;
    // Key B is set to six FF bytes whatever key A is. The sectors are opened with the key at
    // indiceClave.
    const int r = m_backend->LinearFormatCard(a, 0, 1, 45, QByteArray(6, '\xFF'), &sectores, modoAuth, indiceClave);
    m_estadoTarjeta = r;
    if (r != 0) {
        m_mensaje = QStringLiteral("Card keys are not formatted successfully !");
        return false;
    }
    return true;
}

// Replaces slot 0, the one the UI_ read and write use, so it must match the card's key for them to
// work.
bool NfcReader::UI_FormatReader(const QStringList& clave)
{
    if (m_busy)
        return false;
    QByteArray k;
    if (!keyBytes(clave, &k)) {
        m_mensaje = QStringLiteral("You must enter a number between 0 and 255 or 0 and FF hexadecimal !");
        return false;
    }
    NfcBusy busy(m_busy);
    if (m_backend->ReaderKeyWrite(k, 0) != 0) {
        m_mensaje = QStringLiteral("Reader key is not formatted successfully !");
        return false;
    }
    return true;
}

} // namespace qorv
