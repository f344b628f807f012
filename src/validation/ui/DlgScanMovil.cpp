/*
 * Takes return codes, typed in the entry or read from a text file, shows what they decode to and
 * hands them over to be accepted. Each change of the typed text is decoded into the three labels,
 * while loadFile puts a file's codes in m_file and in the list. ACEPTAR passes the typed text and
 * m_file on together; CANCELAR accepts neither and leaves just the typed code's patient and load
 * in result. Both buttons set result before the dialog closes, so it can be read afterwards.
 */
#include "validation/ui/DlgScanMovil.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/MessageDialogs.h"
#include "validation/ui/AdherenceUi.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <tuple>

namespace qorv {

TDlgScanMovil::TDlgScanMovil(TDM& dm, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("DlgScanMovil"));
    setWindowTitle(QStringLiteral("RETORNO APP"));
    auto* grid = new QGridLayout;
    grid->addWidget(namedWidget<QLabel>(this, "LCodigo", QStringLiteral("CODIGO RETORNO")), 0, 0);
    BarCode = namedWidget<QLineEdit>(this, "BarCode");
    BarCode->setMaxLength(kAppCodeMaxLength);
    grid->addWidget(BarCode, 0, 1);
    Image1 = namedWidget<QPushButton>(this, "Image1", QStringLiteral("FICHERO"));
    grid->addWidget(Image1, 0, 2);
    Lpaciente = namedWidget<QLabel>(this, "Lpaciente");
    lBlister = namedWidget<QLabel>(this, "lBlister");
    LAdherencia = namedWidget<QLabel>(this, "LAdherencia");
    int row = 1;
    for (auto [name, caption, value] : {std::tuple{"LP", "PACIENTE", Lpaciente}, std::tuple{"LB", "BLISTER", lBlister},
                                        std::tuple{"LA", "ADHERENCIA", LAdherencia}}) {
        grid->addWidget(namedWidget<QLabel>(this, name, QLatin1String(caption)), row, 0);
        // The caption goes in column 0 and its value spans columns 1 and 2. The row moves on only
        // here, after both are placed: the three pairs take rows 1 to 3 and leave row at 4 for the
        // list below.
        grid->addWidget(value, row++, 1, 1, 2);
    }
    // The takes of a code read whole: as many as the file's list shows (50).
    LAdherencia->setMinimumWidth(LAdherencia->fontMetrics().horizontalAdvance(QString(50, u'0')) + 4);
    LScan = adhGrid(this, "LScan",
                    {QStringLiteral("Paciente"), QStringLiteral("Blister"), QStringLiteral("ADherencia")});
    // A file's codes, five of them in view.
    LScan->setMinimumHeight(2 * LScan->frameWidth() + LScan->horizontalHeader()->sizeHint().height()
                            + 5 * LScan->verticalHeader()->defaultSectionSize());
    LScan->hide();
    grid->addWidget(LScan, row, 0, 1, 3);
    Aceptar22 = formButton("Aceptar22", QStringLiteral("ACEPTAR"));
    Label3 = formButton("Label3", QStringLiteral("CANCELAR"));
    layOutForm(grid, {Aceptar22, Label3});
    connect(BarCode, &QLineEdit::textChanged, this, [this](const QString& t) {
        const AppCode c = DecodificarCodigo(t);
        // An emptied entry blanks the patient and blister labels, which would otherwise show the
        // numbers of a code that is not there.
        const bool any = !t.trimmed().isEmpty();
        Lpaciente->setText(any ? QString::number(c.idPaciente) : QString());
        lBlister->setText(any ? QString::number(c.refRecarga) : QString());
        LAdherencia->setText(c.bits);
    });
    connect(Image1, &QPushButton::clicked, this, [this] {
        const QString path = askOpenFileName(this, QString(), QString(), QStringLiteral("Scan Files (*.txt)"));
        if (!path.isEmpty())
            loadFile(path);
    });
    connect(Aceptar22, &QPushButton::clicked, this, &TDlgScanMovil::Aceptar22Click);
    // Cancelled, nothing is stored, but the return screen still goes to the
    // load of the code typed: the user looked it up to see it.
    connect(Label3, &QPushButton::clicked, this, [this] {
        result = {};
        if (!BarCode->text().trimmed().isEmpty() && BarCode->text().trimmed().size() <= kAppCodeMaxLength) {
            const AppCode c = DecodificarCodigo(BarCode->text().trimmed());
            result.idPaciente = c.idPaciente;
            result.refRecarga = c.refRecarga;
        }
        reject();
    });
    formCreated();
}

void TDlgScanMovil::loadFile(const QString& path)
{
    LScan->hide();
    // The earlier file's codes go before the new one is read. If the read fails, the list stays
    // hidden and ACEPTAR has no codes left over from a file no longer shown.
    m_file.clear();
    QString error;
    const auto lines = LeerFicheroCodigosApp(path, &error);
    if (!lines) {
        MensajeError(error);
        return;
    }
    QStringList tooLong;
    for (const QString& l : *lines) {
        // A line over the limit is left out, not cut to fit, and the rest of the file still loads.
        // The message after the loop names each one by its first 12 characters.
        if (l.size() > kAppCodeMaxLength) {
            tooLong << l.left(12) + QStringLiteral("...");
            continue;
        }
        m_file.push_back(DecodificarCodigo(l));
    }
    LScan->setRowCount(int(m_file.size()));
    for (int r = 0; r < int(m_file.size()); ++r) {
        LScan->setItem(r, 0, adhItem(m_file[size_t(r)].idPaciente));
        LScan->setItem(r, 1, adhItem(m_file[size_t(r)].refRecarga));
        // The cut to 50 is for display; m_file keeps the bits whole for ACEPTAR.
        LScan->setItem(r, 2, adhItem(m_file[size_t(r)].bits.left(50)));
    }
    LScan->show();
    if (!tooLong.isEmpty())
        MensajeError(adhTxt("ERR_APP_CODIGO_LARGO", "EL CODIGO ES DEMASIADO LARGO") + QStringLiteral("\n")
                     + tooLong.join(u'\n'));
}

void TDlgScanMovil::Aceptar22Click()
{
    result = AceptarCodigosApp(m_dm, BarCode->text(), m_file);
    // Refused codes are reported, but the dialog closes as accepted all the same; result.refused
    // still holds them.
    if (!result.refused.isEmpty())
        MensajeError(result.refused.join(u'\n'));
    accept();
}

} // namespace qorv

#include "moc_DlgScanMovil.cpp"
