#pragma once
// A captioned group of radio buttons built from a list of item texts, laid out in columns, with
// the chosen item as ItemIndex (-1 when none).
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class TARadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(int Columns READ Columns WRITE SetColumns)

public:
    explicit TARadioGroup(QWidget *Parent = nullptr);

    void SetItems(const QStringList &Items);
    QStringList Items() const;
    int Count() const { return int(FButtons.size()); }
    QString Item(int Index) const;
    // Rewrites one item's caption, keeping the choice.
    void SetItem(int Index, const QString &Text);

    int ItemIndex() const;
    // Choosing an item by code emits Changed but not Clicked.
    void SetItemIndex(int Index);
    int Columns() const { return FColumns; }
    void SetColumns(int Value);

    QRadioButton *Button(int Index) const;

signals:
    void Clicked(int Index); // the user chose an item
    void Changed(int Index); // the chosen item changed, by the user or by code

private:
    void Relayout();

    QList<QRadioButton *> FButtons;
    QButtonGroup *FGroup;
    QGridLayout *FLayout;
    int FColumns = 1;
};
