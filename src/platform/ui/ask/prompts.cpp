#include "platform/ui/ask/prompts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>

#include "platform/gdi/message_box.h"
#include "platform/ui/display/display_route.h"
#include "platform/ui/window/qt_access.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromUtf8(s.c_str());
}

// A popup menu whose entries only the tracking buttons choose. A release of another button
// (the right one, when the menu is tracked with the left) chooses nothing and leaves the menu
// open, so that a right press that opened it, dragged onto an entry and released, runs nothing.
// Qt's own menus choose on the release of any button.
class TrackedMenu : public QMenu {
public:
    TrackedMenu(const QString& sTitle, QWidget* pParent, UINT nButtons)
        : QMenu(sTitle, pParent), m_nButtons(nButtons) {}
    UINT Buttons() const { return m_nButtons; }
    // The left press outside every menu of the tracking that dismissed it, if one did.
    std::optional<MenuDismissal> m_dismissal;

protected:
    // A left press outside every menu dismisses the tracking and reaches no window: the
    // layer may need to know where it went (the second click of a double click).
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint pt = e->globalPosition().toPoint();
        const QWidget* pUnder = QApplication::widgetAt(pt);
        if (e->button() == Qt::LeftButton &&
            (pUnder == nullptr || qobject_cast<const QMenu*>(pUnder->window()) == nullptr)) {
            TrackedMenu* pRoot = this;
            while (auto* pUp = dynamic_cast<TrackedMenu*>(pRoot->parentWidget())) {
                pRoot = pUp;
            }
            pRoot->m_dismissal = MenuDismissal{POINT{pt.x(), pt.y()}, e->timestamp()};
        }
        QMenu::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool bChooses = e->button() == Qt::LeftButton ||
                              (e->button() == Qt::RightButton && (m_nButtons & TPM_RIGHTBUTTON));
        if (!bChooses) {
            e->accept();
            return;
        }
        QMenu::mouseReleaseEvent(e);
    }

private:
    UINT m_nButtons;
};

void AddEntries(TrackedMenu& menu, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
        if (e.bSeparator) {
            QAction* a = menu.addSeparator();
            a->setEnabled(!e.bGrayed);
        } else if (!e.popup.empty()) {
            auto* sub = new TrackedMenu(Q(e.sText), &menu, menu.Buttons());
            menu.addMenu(sub);
            sub->setEnabled(!e.bGrayed);
            AddEntries(*sub, e.popup);
        } else {
            const auto tab = e.sText.find('\t');
            QAction* a = menu.addAction(Q(e.sText.substr(0, tab)));
            if (tab != std::string::npos) {
                a->setShortcut(QKeySequence(Q(e.sText.substr(tab + 1))));
            }
            a->setData(e.nID);
            a->setEnabled(!e.bGrayed);
        }
    }
}

// A question of Yes and No has no Cancel, so Esc and closing its window answer nothing: Qt
// would take either as No, and a No can end the program.
class YesNoBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Cancel)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

// Qt's own dialogs, the non-native ones, so that they look and behave the same everywhere.
class QtPrompts : public Prompts {
public:
    std::optional<std::string> AskFile(const FileRequest& request) override {
        QFileDialog dlg(AfxGetWidget(request.pOwner));
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(request.bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Without the existence flags a typed name that does not exist is accepted.
        dlg.setFileMode(QFileDialog::AnyFile);
        if (!(request.dwFlags & OFN_OVERWRITEPROMPT)) {
            dlg.setOption(QFileDialog::DontConfirmOverwrite);
        }
        dlg.setWindowTitle(request.bOpen ? QStringLiteral("Open") : QStringLiteral("Save As"));
        QStringList filters;
        for (const auto& [sLabel, sPattern] : ParseFilter(request.sFilter)) {
            QString label = Q(sLabel);
            QString patterns = Q(sPattern).replace(QLatin1Char(';'), QLatin1Char(' '));
            if (!label.endsWith(QLatin1Char(')'))) {
                label += QStringLiteral(" (") + patterns + ")";
            }
            filters << label;
        }
        if (!filters.isEmpty()) {
            dlg.setNameFilters(filters);
        }
        if (!request.sFileName.empty()) {
            dlg.selectFile(Q(request.sFileName));
        }
        if (dlg.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        const QStringList files = dlg.selectedFiles();
        if (files.isEmpty()) {
            return std::nullopt;
        }
        return files.front().toStdString();
    }

    UINT TrackMenu(const MenuRequest& request) override {
        TrackedMenu menu(QString(), AfxGetWidget(request.pOwner), request.nButtons);
        AddEntries(menu, request.entries);
        // The owner's place tells the route how the program's screen maps onto Qt's.
        const HWND hOwner = request.pOwner ? request.pOwner->GetSafeHwnd() : HWND();
        DisplayRoute& route = AfxDisplayRoute();
        if (hOwner) {
            route.PrepareMenu(hOwner, &menu);
        }
        QAction* a = menu.exec(hOwner ? route.GlobalPoint(hOwner, request.pt)
                                      : QPoint(request.pt.x, request.pt.y));
        m_lastDismissal = a ? std::nullopt : menu.m_dismissal;
        if (m_lastDismissal && hOwner) {
            const POINT& pt = m_lastDismissal->pt;
            m_lastDismissal->pt = route.ScreenPoint(hOwner, QPoint(pt.x, pt.y));
        }
        return a ? a->data().toUInt() : 0;
    }

    std::optional<MenuDismissal> LastMenuDismissal() const override { return m_lastDismissal; }

    int AskMessage(const CWnd* pOwner, const std::string& sText, const char* pCaption,
                   UINT nType) override {
        const QString sTitle = pCaption ? Q(pCaption) : QStringLiteral("Error");
        if ((nType & 0xF) == MB_YESNO) {
            YesNoBox box(AfxGetWidget(pOwner));
            box.setWindowTitle(sTitle);
            box.setText(Q(sText));
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            return box.exec() == QMessageBox::No ? IDNO : IDYES;
        }
        QMessageBox box(AfxGetWidget(pOwner));
        box.setWindowTitle(sTitle);
        box.setText(Q(sText));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return IDOK;
    }

private:
    std::optional<MenuDismissal> m_lastDismissal;
};

QtPrompts g_qtPrompts;
Prompts* g_pPrompts = nullptr;

}  // namespace

Prompts& AfxGetPrompts() {
    return g_pPrompts ? *g_pPrompts : g_qtPrompts;
}

Prompts* AfxSetPrompts(Prompts* pPrompts) {
    Prompts* pOld = g_pPrompts;
    g_pPrompts = pPrompts;
    return pOld;
}

std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& sFilter) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : sFilter) {
        if (c == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        parts.push_back(cur);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) {
            break;  // the closing "||"
        }
        pairs.emplace_back(parts[i], parts[i + 1]);
    }
    return pairs;
}
