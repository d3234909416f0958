#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zenquil {

// One group of a settings form: an optional header, a card of rows, an optional footer.
class SettingsFormSection : public QWidget {
    Q_OBJECT
public:
    SettingsFormSection(const QString& header, const QString& footer, QWidget* parent = nullptr);

    // Takes ownership; rows stack in the card in the order added.
    void addRow(QWidget* row);
    // Null when the section has none.
    QLabel* headerLabel() const { return header_; }
    QLabel* footerLabel() const { return footer_; }

private:
    QLabel* header_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* card_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace zenquil
