#pragma once
// The NFC card reader that carries device programmes to patients: the
// reader's operations as the programming dialog needs them (NfcBackend, one
// status code per call, 0 = success), and the reader component over them
// (NfcReader): poll, linear read and write, authorisation check, card and
// reader keys. The program opens a real reader only through
// makePcscNfcBackend().
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace qorv {

namespace nfcstatus {
inline constexpr int DL_OK = 0;
inline constexpr int NO_CARD = 8;
inline constexpr int WRONG_ACCESS_BITS_VALUES = 13;
inline constexpr int AUTH_ERROR = 14;
inline constexpr int PARAMETERS_ERROR = 15;
inline constexpr int MAX_SIZE_EXCEEDED = 16;
inline constexpr int UNSUPPORTED_CARD_TYPE = 17;
inline constexpr int CAN_NOT_OPEN_READER = 82;
inline constexpr int READER_PORT_NOT_OPENED = 85;
inline constexpr int WRITING_ERROR = 4;
inline constexpr int READING_ERROR = 3;
} // namespace nfcstatus

// The name of a status code ("" for an unknown one).
QString NombreEstadoNfc(int code);

inline constexpr int kAuth1A = 0x60;
inline constexpr int kAuth1B = 0x61;

class NfcBackend {
public:
    virtual ~NfcBackend() = default;
    virtual int ReaderOpen() = 0;
    virtual int ReaderClose() = 0;
    virtual int GetReaderType(quint32* tipo) = 0;
    virtual int GetReaderSerialNumber(quint32* serie) = 0;
    virtual int GetDlogicCardType(quint8* tipo) = 0;
    virtual int GetCardIdEx(quint8* sak, QByteArray* uid) = 0;
    virtual int LinearRead(QByteArray* datos, int direccion, int longitud, int modoAuth, int indiceClave) = 0;
    virtual int LinearWrite(const QByteArray& datos, int direccion, int* escritos, int modoAuth, int indiceClave) = 0;
    virtual int LinearFormatCard(const QByteArray& claveA, quint8 bitsBloque, quint8 bitsTrailer, quint8 byte9,
                                 const QByteArray& claveB, int* sectores, int modoAuth, int indiceClave) = 0;
    virtual int ReaderKeyWrite(const QByteArray& clave, int indiceClave) = 0;
};

// A smart-card reader channel: what the PC/SC back end needs of pcsclite.
class ApduChannel {
public:
    virtual ~ApduChannel() = default;
    // 0, or CAN_NOT_OPEN_READER when no reader is there.
    virtual int open(QString* nombreLector) = 0;
    virtual void close() = 0;
    // 0 with the card's ATR, or NO_CARD.
    virtual int connectCard(QByteArray* atr) = 0;
    // The response with its two status bytes; empty when the exchange failed.
    virtual QByteArray transmit(const QByteArray& apdu) = 0;
};

std::unique_ptr<ApduChannel> makePcscChannel();
// MIFARE Classic through the PC/SC storage-card commands. Linear addresses
// skip block 0 and the sector trailers: 752 bytes on a 1K card.
std::unique_ptr<NfcBackend> makePcscNfcBackend(std::unique_ptr<ApduChannel> canal = makePcscChannel());

// The reader component. Every call leaves the reader alone (and gives the
// result stated) while another call is running.
class NfcReader {
public:
    explicit NfcReader(std::unique_ptr<NfcBackend> backend);

    int modoAuth = kAuth1A;
    int indiceClave = 0;

    void MainLoop();
    int UI_Escribirtarjeta(const QString& texto, const QString& posicion, const QString& longitud);
    // Empty on error; at most 500 characters, up to the first zero byte.
    QString UI_LeerTarjeta(const QString& posicion, const QString& longitud);
    bool UI_LectorAutorizado();
    // Keys as six decimal texts; false with mensaje() on failure.
    bool UI_FormatearTarjeta(const QStringList& claveA);
    bool UI_FormatReader(const QStringList& clave);

    bool conectado() const { return m_conn; }
    bool Ready() const { return m_estadoLector == 0 && m_estadoTarjeta == 0; }
    int EstadoLector() const { return m_estadoLector; }
    int EstadoTarjeta() const { return m_estadoTarjeta; }
    QString TipoLector() const { return m_tipoLector; }
    QString SerieLector() const { return m_serieLector; }
    QString TipoTarjeta() const { return m_tipoTarjeta; }
    QString SerieTarjeta() const { return m_serieTarjeta; }
    QString UIDTarjeta() const { return m_uidSize; }
    // Whether the card-key button may be pressed after the last poll: with
    // no card, or with a card whose type (above 10) has sector keys.
    bool cardKeysButtonEnabled() const { return m_cardKeysButton; }
    // The last message a call gave (the reader's own English texts).
    QString mensaje() const { return m_mensaje; }
    // "CONNECTED" / "NOT CONNECTED" and "$hh NAME" for the status bars.
    QString barraLector() const;
    QString barraTarjeta() const;
    NfcBackend& backend() { return *m_backend; }

    // Low-level calls of the maintenance window.
    int leer(int direccion, int longitud, QByteArray* datos);
    int escribir(const QByteArray& datos, int direccion, int* escritos);
    // Every sector trailer: keys A and B, access bits of blocks 0 and trailer
    // 1, byte 9 = 45.
    int formatearClaves(const QByteArray& claveA, const QByteArray& claveB);

private:
    bool keyBytes(const QStringList& c, QByteArray* out);
    std::unique_ptr<NfcBackend> m_backend;
    bool m_busy = false;
    bool m_conn = false;
    int m_estadoLector = -1;
    int m_estadoTarjeta = -1;
    bool m_cardKeysButton = true;
    QString m_tipoLector, m_serieLector, m_tipoTarjeta, m_serieTarjeta, m_uidSize, m_mensaje;
};

} // namespace qorv
