/*
 * Shows the interactions between medicines, fetches their monographs and prints them. The opener
 * registered at the end unpacks its arguments into a list, and TdlgListItera builds one TFraMedi
 * for each entry; a frame only emits signals, and the list window does the work. Both the detail
 * and the printing ask the program's shared service through inBackground, then go on in a callback
 * that opens windows. Printing builds its rows with FilasMonografia and its document with
 * ImprimirIncidencias. The service has to be set first, since without one neither request does
 * anything.
 */
#include "interfaces/druginfo/ui/InteractionScreens.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/net/BackgroundCall.h"
#include "data/DataModule.h"
#include "interfaces/druginfo/BotPlusClient.h"
#include "labels/LabelOutput.h"
#include "labels/LabelSettings.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Both monograph requests, for the detail and for printing, are made under this one name.
const QString kInteractionCalls = QStringLiteral("druginfo-call");

// The monograph's parameters: the two active ingredients, empty ones left out.
QStringList ingredientParams(const Interaccion& i)
{
    QStringList p;
    // The first ingredient stays first; if both codes are empty the list is empty and is still
    // sent to the service as it is.
    for (const QString& c : {i.codPriAct1, i.codPriAct2})
        if (!c.isEmpty())
            p << c;
    return p;
}

QString codeAndName(const QString& code, const QString& name)
{
    return code + QStringLiteral(" - ") + name;
}

// The picture of a code, drawn: lights for 1, 3 and 10, the duplicity
// sign for 2, a clock for 5 and a plate for 6.
QPixmap interactionPicture(int code)
{
    // The sign for 2 is two overlapping squares of 30 that reach x 54 and y 44, too large for the
    // 32 by 32 of the other pictures.
    const bool big = code == 2;
    QPixmap pm(big ? QSize(60, 50) : QSize(32, 32));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (code) {
    case 1:
    case 3:
    case 10:
        p.setBrush(code == 1 ? QColor(Qt::red) : code == 3 ? QColor(Qt::yellow) : QColor(Qt::green));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        break;
    case 2:
        p.setBrush(QColor(0xFE, 0xC6, 0x5C));
        p.drawRect(QRectF(4, 6, 30, 30));
        p.drawRect(QRectF(24, 14, 30, 30));
        break;
    case 5:
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.drawLine(QPointF(16, 16), QPointF(16, 7));
        p.drawLine(QPointF(16, 16), QPointF(23, 16));
        break;
    case 6:
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 8, 28, 16));
        p.drawEllipse(QRectF(9, 12, 14, 8));
        break;
    // A null pixmap leaves the label without a picture, and the minimum size taken from it in
    // TFraMedi is then zero.
    default:
        return QPixmap();
    }
    return pm;
}

} // namespace

// ---- InertBrowser

InertBrowser::InertBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    // With both settings off, a click on a link neither changes the page shown nor opens another
    // program.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant InertBrowser::loadResource(int, const QUrl&)
{
    // Qt asks here for the pictures and style sheets a page names; an invalid variant tells it
    // there is none, so the base class never gets to look for them.
    return QVariant();
}

// ---- TFraMedi

TFraMedi::TFraMedi(int number, const Interaccion& i, bool prm, QWidget* parent)
    : QFrame(parent)
    , interaccion(i)
{
    // The frame keeps its own copy of the interaction, because its codes are needed later, when a
    // button is pressed and the caller's list may be gone.
    setObjectName(QStringLiteral("FrameMedi%1").arg(number));
    setFrameShape(QFrame::StyledPanel);
    auto* g = new QGridLayout(this);
    lNum = namedWidget<QLabel>(this, "lNum", QString::number(number));
    Tmed1 = namedWidget<QLabel>(this, "Tmed1", codeAndName(i.codMedi1, i.nomMedi1));
    Tmed2 = namedWidget<QLabel>(this, "Tmed2", codeAndName(i.codMedi2, i.nomMedi2));
    TPact1 = namedWidget<QLabel>(this, "TPact1", codeAndName(i.codPriAct1, i.nomPriAct1));
    TPact2 = namedWidget<QLabel>(this, "TPact2", codeAndName(i.codPriAct2, i.nomPriAct2));
    markDataField(Tmed1);
    markDataField(Tmed2);
    markDataField(TPact1);
    markDataField(TPact2);
    Tsig = namedWidget<QLabel>(this, "Tsig", i.signif);
    markDataField(Tsig);
    TValor = namedWidget<QLabel>(this, "TValor", i.valorSignif);
    Imagen = namedWidget<QLabel>(this, "Imagen");
    Imagen->setPixmap(interactionPicture(i.semaforo));
    // The picture whole whatever the names beside it: they wrap instead.
    Imagen->setMinimumSize(Imagen->pixmap().deviceIndependentSize().toSize());
    for (QLabel* text : {Tmed1, Tmed2, TPact1, TPact2, Tsig, TValor})
        text->setWordWrap(true);
    CBImprimir = namedWidget<QCheckBox>(this, "CBImprimir", QStringLiteral("Imprimir"));
    Detalles = namedWidget<QPushButton>(this, "Detalles", QStringLiteral("DETALLES"));
    // Code 2 offers no detail window, but its frame can still be marked and printed with the rest.
    Detalles->setVisible(i.semaforo != 2);
    BTPRM = namedWidget<QPushButton>(this, "BTPRM", QStringLiteral("PRM"));
    // Hiding the button is what guards crearPrm: the slot in ui_CargarMedicamentos calls it
    // without testing it, and calling an empty std::function throws.
    BTPRM->setVisible(prm);
    QFont bold = lNum->font();
    bold.setBold(true);
    // Four points above the normal font but never under 14: a 9 point font gives 14, a 12 point
    // font 16. A font sized in pixels reports -1 and so also gets 14.
    bold.setPointSizeF(std::max(14.0, bold.pointSizeF() + 4));
    lNum->setFont(bold);
    g->addWidget(lNum, 0, 0, 2, 1);
    g->addWidget(Imagen, 0, 1, 2, 1);
    // The frames come one per interaction, after their window is built:
    // their captions are read by key.
    g->addWidget(new QLabel(Lng("CAPTION_MEDICAMENTO", "MEDICAMENTO"), this), 0, 2);
    g->addWidget(Tmed1, 0, 3);
    g->addWidget(Tmed2, 1, 3);
    g->addWidget(new QLabel(Lng("CAPTION_P_ACTIVO", "P. ACTIVO"), this), 0, 4);
    g->addWidget(TPact1, 0, 5);
    g->addWidget(TPact2, 1, 5);
    g->addWidget(Tsig, 2, 2, 1, 2);
    g->addWidget(TValor, 2, 4, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CBImprimir);
    buttons->addWidget(Detalles);
    buttons->addWidget(BTPRM);
    g->addLayout(buttons, 0, 6, 3, 1);
    // The medicines and their ingredients share what the number, the
    // picture, the captions and the buttons leave.
    g->setColumnStretch(3, 3);
    g->setColumnStretch(5, 2);
    // The signals carry the frame itself, so the list window needs no lookup to know which
    // interaction was meant.
    connect(Detalles, &QPushButton::clicked, this, [this] { emit detallesPedidos(this); });
    connect(BTPRM, &QPushButton::clicked, this, [this] { emit prmPedido(this); });
}

// ---- TdlgWSInterPriAct

TdlgWSInterPriAct::TdlgWSInterPriAct(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("dlgWSInterPriAct"));
    setWindowTitle(QStringLiteral("Información Completa de la interacción entre dos medicamentos"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The labels start empty; cargar fills them, and it has to run before the window is shown.
    const auto label = [this](const char* name) { return namedWidget<QLabel>(this, name); };
    Tmed1 = label("Tmed1");
    Tmed2 = label("Tmed2");
    TPact1 = label("TPact1");
    TPact2 = label("TPact2");
    Ttitulo = label("Ttitulo");
    TMedidas = label("TMedidas");
    TNaturaleza = label("TNaturaleza");
    TSentido = label("TSentido");
    TSignificacion = label("TSignificacion");
    for (QLabel* l : {Ttitulo, TMedidas, TNaturaleza, TSentido, TSignificacion})
        l->setWordWrap(true);
    form->addRow(rowCaption(this, Tmed1, QStringLiteral("MEDICAMENTO")), Tmed1);
    // The second medicine, like the second ingredient below, goes under the first without a
    // caption of its own.
    form->addRow(QString(), Tmed2);
    form->addRow(rowCaption(this, TPact1, QStringLiteral("P. ACTIVO")), TPact1);
    form->addRow(QString(), TPact2);
    form->addRow(rowCaption(this, Ttitulo, QStringLiteral("TITULO")), Ttitulo);
    form->addRow(rowCaption(this, TMedidas, QStringLiteral("MEDIDAS")), TMedidas);
    form->addRow(rowCaption(this, TNaturaleza, QStringLiteral("NATURALEZA")), TNaturaleza);
    form->addRow(rowCaption(this, TSentido, QStringLiteral("SENTIDO")), TSentido);
    form->addRow(rowCaption(this, TSignificacion, QStringLiteral("SIGNIFICACIÓN")), TSignificacion);
    root->addLayout(form);
    Paginas = namedWidget<QTabWidget>(this, "PageControl1");
    Paginas->setDocumentMode(true);
    Paginas->setStyleSheet(QStringLiteral("QTabBar::tab{background:#4E689A;color:white;padding:4px 14px}"
                                          "QTabBar::tab:selected{background:#EBEDF6;color:#4E689A}"
                                          "QTabWidget::pane{border:0}"));
    // The tab widget is the parent of each browser and so deletes it; the pointers kept in the
    // members are only for cargar to fill the pages.
    const auto page = [this](const char* name, const char* caption) {
        auto* b = new InertBrowser(Paginas);
        b->setObjectName(QLatin1String(name));
        Paginas->addTab(b, QString::fromUtf8(caption));
        return b;
    };
    WEfecto = page("WEfecto", "Efecto");
    WImportancia = page("WImportancia", "Importancia");
    WMecanismo = page("WMecanismo", "Mecanismo");
    WEvidencias = page("WEvidencias", "Evidencia");
    WReferencias = page("WReferencias", "Referencia");
    root->addWidget(Paginas, 1);
    root->addWidget(
        namedWidget<QLabel>(this, "LPropiedad",
                            QStringLiteral("Información propiedad de su proveedor de información de medicamentos. "
                                           "Todos los derechos reservados.")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Not connected here: detalles does it, because the patient and the destination of the report
    // belong to the list window.
    Imprimir = namedWidget<QPushButton>(this, "Imprimir", QStringLiteral("IMPRIMIR"));
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    buttons->addWidget(Imprimir);
    buttons->addWidget(Aceptar);
    root->addLayout(buttons);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    resize(820, 640);
}

// Takes the texts from the frame's labels, so the detail reads just as the list does. Everything
// is copied, and the frame is not needed once this returns.
void TdlgWSInterPriAct::cargar(const TFraMedi& f, const InteraccionInfo& info)
{
    Tmed1->setText(f.Tmed1->text());
    Tmed2->setText(f.Tmed2->text());
    TPact1->setText(f.TPact1->text());
    TPact2->setText(f.TPact2->text());
    Ttitulo->setText(info.titulo);
    TMedidas->setText(info.medidas);
    TNaturaleza->setText(info.naturaleza);
    TSentido->setText(info.sentido);
    TSignificacion->setText(info.significacion);
    WEfecto->setHtml(info.efecto);
    WImportancia->setHtml(info.importancia);
    WMecanismo->setHtml(info.mecanismo);
    WEvidencias->setHtml(info.evidencias);
    WReferencias->setHtml(info.referencias);
    Paginas->setCurrentIndex(0);
    // The rows for the Imprimir button are made now, from the same monograph that is on show. This
    // report holds a single interaction, so it is numbered 1 whatever its number in the list, and
    // the false keeps the titles of sections without text.
    CDSTextos = FilasMonografia(info, QStringLiteral("1"), f.Tmed1->text(), f.TPact1->text(), f.Tmed2->text(),
                                f.TPact2->text(), f.Tsig->text() + QStringLiteral("  ") + f.TValor->text(), false);
}

// ---- TdlgListItera

TdlgListItera::TdlgListItera(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("dlgListItera"));
    setWindowTitle(QStringLiteral("Interacciones entre Medicamentos"));
    auto* root = new QVBoxLayout(this);
    auto* scroll = namedWidget<QScrollArea>(this, "Lmedi");
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    m_list = new QVBoxLayout(inner);
    // This stretch stays the last item of the layout and takes the spare height, which keeps a
    // short list of frames at the top.
    m_list->addStretch();
    scroll->setWidget(inner);
    root->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    CBTodas = namedWidget<QCheckBox>(this, "CBTodas", QStringLiteral("MARCAR IMPRIMIR TODAS"));
    ImprimirSeleccionados = namedWidget<QPushButton>(this, "ImprimirSeleccionados",
                                                     QStringLiteral("IMPRIMIR SELECCIONADOS"));
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    buttons->addWidget(CBTodas);
    buttons->addStretch();
    buttons->addWidget(ImprimirSeleccionados);
    buttons->addWidget(Aceptar);
    root->addLayout(buttons);
    connect(CBTodas, &QCheckBox::toggled, this, &TdlgListItera::ui_todas);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(ImprimirSeleccionados, &QPushButton::clicked, this, &TdlgListItera::imprimirSeleccionados);
    resize(980, 600);
    // Without a data module the patient's number and name stay empty, and the report prints its
    // patient line without them. They are read once, when the window is built.
    if (DM) {
        const QVariantMap p = DM->pacienteRow();
        refPaciente = p.value(QStringLiteral("refPaciente")).toString();
        nombrePaciente = p.value(QStringLiteral("Nombre")).toString();
    }
}

void TdlgListItera::ui_CargarMedicamentos(const QList<Interaccion>& interacciones)
{
    // Decided once for all the frames, so crearPrm must be set before this call; setting it later
    // would not bring the buttons up.
    const bool prm = SeguimientoActivo() && bool(crearPrm);
    for (int n = 0; n < interacciones.size(); ++n) {
        // The numbers start at 1 on each call and become the lnum by which the report groups its
        // pages, so a window is to be filled only once. The frame's parent is the widget inside
        // the scroll area, which deletes it.
        auto* f = new TFraMedi(n + 1, interacciones[n], prm, m_list->parentWidget());
        // One before the end, to stay above the stretch: the first frame finds one item and goes
        // in at 0, the second finds two and goes in at 1.
        m_list->insertWidget(m_list->count() - 1, f);
        m_frames.append(f);
        connect(f, &TFraMedi::detallesPedidos, this, &TdlgListItera::detalles);
        connect(f, &TFraMedi::prmPedido, this, [this](TFraMedi* fr) {
            // Any answer other than yes leaves without creating anything.
            if (Confirmar(Lng(QStringLiteral("QST_OSA_PRM_INTERACCION"),
                              QStringLiteral("¿Estas seguro de querer crear un PRM para esta Interacción?")))
                != kAnswerYes)
                return;
            crearPrm(fr->interaccion.codMedi1 + QLatin1Char(';') + fr->interaccion.codMedi2);
        });
    }
}

void TdlgListItera::ui_todas(bool marcar)
{
    // This goes one way only: changing the mark of a single frame later does not alter CBTodas or
    // its text.
    for (TFraMedi* f : m_frames)
        f->CBImprimir->setChecked(marcar);
    // The text names what the next click will do, not the present state.
    CBTodas->setText(marcar ? QStringLiteral("DESMARCAR SELECCION") : QStringLiteral("MARCAR IMPRIMIR TODAS"));
}

void TdlgListItera::detalles(TFraMedi* frame)
{
    if (!frame || frame->Tmed1->text().isEmpty())
        return;
    DrugInteractionService* service = programDrugInfo();
    if (!service)
        return;
    // Taken out before the call starts, so that the background work holds only plain strings and
    // never reads the frame.
    const QStringList params = ingredientParams(frame->interaccion);
    // The frame could be deleted while the service answers; the guarded pointer then turns null,
    // where a plain one would dangle.
    QPointer<TFraMedi> guard(frame);
    // Override cursors stack up, so this one needs exactly one restore, which the callback below
    // does.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    inBackground<QList<InteraccionInfo>>(
        kInteractionCalls, this, [service, params] { return service->interaccionInfo(params); },
        [this, guard](QList<InteraccionInfo> infos, QString error) {
            // Restored before anything else, so that each way out is covered and neither the
            // message nor the dialog appears under a wait cursor.
            QApplication::restoreOverrideCursor();
            if (!error.isEmpty()) {
                MensajeError(error);
                return;
            }
            if (!guard)
                return;
            TdlgWSInterPriAct dlg(this);
            // Only the first monograph of the answer is shown. An empty answer still opens the
            // window, with the medicines filled in and the monograph blank.
            dlg.cargar(*guard, infos.isEmpty() ? InteraccionInfo{} : infos.front());
            // Capturing the local dialog by reference holds because exec below returns before it
            // is destroyed, and the connection ends with it.
            connect(dlg.Imprimir, &QPushButton::clicked, &dlg, [this, &dlg] {
                const labels::Document doc = ImprimirIncidencias(dlg.CDSTextos, refPaciente, nombrePaciente,
                                                                 labels::LabelSettings::fromPreferences());
                // A documentViewer that has been set replaces showReport altogether; its result is
                // not looked at.
                documentViewer ? documentViewer(doc) : labels::showReport(doc, &dlg);
            });
            dlg.exec();
        });
}

void TdlgListItera::imprimirSeleccionados()
{
    // What the background work needs of a frame, as plain values: widgets may be used only on the
    // screen's thread.
    struct Marked {
        QString lnum, med1, pa1, med2, pa2, evidencia;
        QStringList params;
    };
    QList<Marked> marked;
    for (TFraMedi* f : m_frames)
        if (f->CBImprimir->isChecked())
            marked.append({f->lNum->text(), f->Tmed1->text(), f->TPact1->text(), f->Tmed2->text(), f->TPact2->text(),
                           f->Tsig->text() + QStringLiteral("  ") + f->TValor->text(),
                           ingredientParams(f->interaccion)});
    DrugInteractionService* service = programDrugInfo();
    // Leaves before the wait cursor is set, as no callback would follow to restore it.
    if (marked.isEmpty() || !service)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    inBackground<std::vector<InteractionReportRow>>(
        kInteractionCalls, this,
        [service, marked] {
            std::vector<InteractionReportRow> rows;
            // The monographs are asked one after another, and an interaction without an answer
            // gets blank rows, so it still prints under its medicines. Three marked interactions
            // give 15 rows.
            for (const Marked& m : marked) {
                const QList<InteraccionInfo> infos = service->interaccionInfo(m.params);
                // The true drops the titles of sections without text, unlike in the detail window.
                // The number is the one in the list: marking 2 and 5 prints them as 2 and 5.
                const auto five = FilasMonografia(infos.isEmpty() ? InteraccionInfo{} : infos.front(), m.lnum, m.med1,
                                                  m.pa1, m.med2, m.pa2, m.evidencia, true);
                rows.insert(rows.end(), five.begin(), five.end());
            }
            return rows;
        },
        [this](std::vector<InteractionReportRow> rows, QString error) {
            QApplication::restoreOverrideCursor();
            if (!error.isEmpty()) {
                MensajeError(error);
                return;
            }
            // Back in the callback, the layout uses the patient fields as they are now, not as
            // they were when the button was pressed.
            const labels::Document doc = ImprimirIncidencias(rows, refPaciente, nombrePaciente,
                                                             labels::LabelSettings::fromPreferences());
            documentViewer ? documentViewer(doc) : labels::showReport(doc, this);
        });
}

void showDrugInfoRefusal(const QString& text)
{
    // On the screen's own thread the message must be shown directly: a blocking queued call to the
    // same thread would wait for itself for ever. From another thread the call needs the screen's
    // event loop running, so that thread must not be waiting for the caller in turn.
    if (QThread::currentThread() == qApp->thread())
        MensajeError(text);
    else
        QMetaObject::invokeMethod(
            qApp, [text] { MensajeError(text); }, Qt::BlockingQueuedConnection);
}

// ---- TDlgShowWHTMLmes

TDlgShowWHTMLmes::TDlgShowWHTMLmes(const QString& html, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgShowWHTMLmes"));
    setWindowTitle(QStringLiteral("Web Service Error"));
    auto* layout = new QVBoxLayout(this);
    WError = new InertBrowser(this);
    WError->setObjectName(QStringLiteral("WError"));
    markDataField(WError);
    WError->setHtml(html);
    layout->addWidget(WError, 1);
    lblAceptar = namedWidget<QPushButton>(this, "lblAceptar", QStringLiteral("ACEPTAR"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(lblAceptar);
    layout->addLayout(buttons);
    connect(lblAceptar, &QPushButton::clicked, this, &QDialog::accept);
    resize(640, 420);
    formCreated();
}

void ShowDlgShowWHTMLmes(const QString& html, QWidget* parent)
{
    // Without a parent the message is tied to the active window, if there is one. The dialog lives
    // on the stack and is gone when exec returns.
    TDlgShowWHTMLmes dlg(html, parent ? parent : QApplication::activeWindow());
    dlg.exec();
}

void registerDrugInfoScreens(ScreenOpeners& screens)
{
    // The program's one client; its refusals are shown on the screen's
    // thread whatever thread asked.
    static BotPlusClient client;
    // Set before the client is handed out on the next line, so no request can be refused without a
    // message. The client is static because its address is kept beyond this function and used by
    // background calls.
    client.onRefusal = showDrugInfoRefusal;
    setProgramDrugInfo(&client);
    // Both openers return null because their dialog has already been run and closed, which leaves
    // no widget to hand back.
    screens.add(screenname::WebServiceError, [](const ScreenContext& c) -> QWidget* {
        ShowDlgShowWHTMLmes(c.arguments.value(QStringLiteral("html")).toString(), c.mainWindow);
        return nullptr;
    });
    screens.add(screenname::ListaInteracciones, [](const ScreenContext& c) -> QWidget* {
        QList<Interaccion> list;
        // A key that is not in the map gives an empty text, or 0 for SEMAFORO; a code of 0 has no
        // picture but keeps its DETALLES button.
        for (const QVariant& v : c.arguments.value(QStringLiteral("interacciones")).toList()) {
            const QVariantMap m = v.toMap();
            Interaccion i;
            i.signif = m.value(QStringLiteral("SIGNIF")).toString();
            i.valorSignif = m.value(QStringLiteral("VALORSIGNIF")).toString();
            i.codMedi1 = m.value(QStringLiteral("CODMEDI1")).toString();
            i.nomMedi1 = m.value(QStringLiteral("NOMMEDI1")).toString();
            i.codPriAct1 = m.value(QStringLiteral("CODPRIACT1")).toString();
            i.nomPriAct1 = m.value(QStringLiteral("NOMPRIACT1")).toString();
            i.codMedi2 = m.value(QStringLiteral("CODMEDI2")).toString();
            i.nomMedi2 = m.value(QStringLiteral("NOMMEDI2")).toString();
            i.codPriAct2 = m.value(QStringLiteral("CODPRIACT2")).toString();
            i.nomPriAct2 = m.value(QStringLiteral("NOMPRIACT2")).toString();
            i.semaforo = m.value(QStringLiteral("SEMAFORO")).toInt();
            list.append(i);
        }
        TdlgListItera dlg(c.mainWindow);
        // Without that screen in the table crearPrm stays unset, and the frames then hide their
        // PRM button.
        if (c.screens && c.screens->contains(screenname::PrmFrom)) {
            ScreenOpeners* table = c.screens;
            const int patient = c.patientId;
            // Holds the table's pointer and the patient's number by value, so it does not depend
            // on the context this opener received.
            dlg.crearPrm = [table, patient](const QString& ids) {
                // Starts from the table's current context and replaces the patient and the
                // arguments, so the new screen gets this interaction's patient and not the
                // arguments of the list.
                ScreenContext ctx = table->context();
                ctx.patientId = patient;
                ctx.arguments = {{QStringLiteral("idPaciente"), patient}, {QStringLiteral("ids"), ids}};
                table->open(screenname::PrmFrom, ctx);
            };
        }
        // Has to come after crearPrm is set, because the frames decide here whether to show their
        // PRM button.
        dlg.ui_CargarMedicamentos(list);
        dlg.exec();
        return nullptr;
    });
}

} // namespace qorv

#include "moc_InteractionScreens.cpp"
