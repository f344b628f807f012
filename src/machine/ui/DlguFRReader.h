#pragma once
// The card reader's maintenance window (workshop mode): the reader's and the
// card's identity and status, polled every 500 ms; linear read and write;
// a write-and-read-back test; new card keys and a new reader key. The logic
// is NfcMaintenance's.
#include "machine/NfcMaintenance.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QTimer;
class QWidget;

namespace qorv {

class TFDlguFRReader : public QDialog {
    Q_OBJECT
public:
    // Enter in a field presses only a button made default (none here).
    void setVisible(bool visible) override;
    // Uses the programming dialog's reader; its authentication mode and key
    // index are given back as they were on closing.
    explicit TFDlguFRReader(NfcReader& lector, QWidget* parent = nullptr);
    ~TFDlguFRReader() override;

    void MainLoop(); // one poll, shown
    // Messages shown, newest last; tests keep them out of message boxes.
    QStringList mostrados;
    bool sinCuadros = false;

    QTabWidget* paginas;
    QLineEdit *txtReaderType, *txtReaderSerial, *txtCardType, *txtCardSerial, *txtCardUIDSize;
    QLabel *stbReader[3], *stbCard[3];
    QRadioButton *rbAUTH1A, *rbAUTH1B;
    QLineEdit* txtKeyIndex;
    QLineEdit *txtLRLinearAddress, *txtLRDataLength, *txtLRData, *txtLRBytes;
    QLineEdit *txtLWLinearAddress, *txtLWDataLength, *txtLinearWrite, *txtLWBytes;
    QPlainTextEdit *txtEscribir, *txtLeido;
    QLineEdit *txtNewCardKeyA[6], *txtNewCardKeyB[6], *txtNewReaderKey[6];
    QCheckBox *chkNewCardKeysHex, *chkNewReaderKeyHex;

    void leer(); // "LEER"
    void escribir(); // "ESCRIBIR"
    void escribirPrueba(); // "Escribir"
    void leerPrueba(); // "Leer"
    void formatearTarjeta(); // "FORMAT CARD KEYS" of the card keys page
    void formatearLector(); // "FORMAT CARD KEYS" of the reader key page

private:
    void decir(const QString& texto);
    void modoYClave();
    void cajasHex(QLineEdit* const* cajas, bool hex);
    QWidget* filaClave(const char* nombre, QLineEdit** cajas, QCheckBox* hex);
    NfcReader& m_lector;
    NfcMaintenance m_mant;
    int m_modoPrevio, m_indicePrevio;
    QTimer* m_timer;
};

} // namespace qorv
