/*
 * Keeps each button's id in FGroup equal to its position in FButtons, so the checked id serves
 * directly as ItemIndex. User clicks and selections by code both reach Changed through the group's
 * toggle signal, except for clearing the choice, which SetItemIndex reports itself.
 */
#include "controls/TARadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TARadioGroup::TARadioGroup(QWidget *Parent)
    : QGroupBox(Parent), FGroup(new QButtonGroup(this)), FLayout(new QGridLayout(this)) {
    FGroup->setExclusive(true);
    FLayout->setContentsMargins(6, 4, 6, 4);
    FLayout->setSpacing(2);
    connect(FGroup, &QButtonGroup::idClicked, this, &TARadioGroup::Clicked);
    // A new choice toggles two buttons, the old one off and the new one on; passing only the
    // second gives one Changed per choice.
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int Id, bool Checked) {
        if (Checked)
            emit Changed(Id);
    });
}

void TARadioGroup::SetItems(const QStringList &Items) {
    for (QRadioButton *B : FButtons) {
        FGroup->removeButton(B);
        delete B;
    }
    FButtons.clear();
    for (int I = 0; I < Items.size(); ++I) {
        auto *B = new QRadioButton(Items[I], this);
        // The name is taken from the group's objectName at this moment, so that has to be set
        // before SetItems.
        B->setObjectName(objectName() + QStringLiteral("_") + QString::number(I));
        FGroup->addButton(B, I);
        FButtons.append(B);
    }
    Relayout();
}

QStringList TARadioGroup::Items() const {
    QStringList Out;
    for (const QRadioButton *B : FButtons)
        Out.append(B->text());
    return Out;
}

QString TARadioGroup::Item(int Index) const {
    return Index >= 0 && Index < FButtons.size() ? FButtons[Index]->text() : QString();
}

void TARadioGroup::SetItem(int Index, const QString &Text) {
    if (Index >= 0 && Index < FButtons.size())
        FButtons[Index]->setText(Text);
}

int TARadioGroup::ItemIndex() const {
    return FGroup->checkedId();
}

void TARadioGroup::SetItemIndex(int Index) {
    if (Index == ItemIndex())
        return;
    if (Index >= 0 && Index < FButtons.size()) {
        FButtons[Index]->setChecked(true);
        return;
    }
    // No choice: an exclusive group needs to be opened up to clear its checked button.
    FGroup->setExclusive(false);
    // These toggles arrive unchecked and are filtered out by the constructor's lambda, which is
    // why Changed(-1) is emitted by hand below.
    for (QRadioButton *B : FButtons)
        B->setChecked(false);
    FGroup->setExclusive(true);
    emit Changed(-1);
}

void TARadioGroup::SetColumns(int Value) {
    // At least one column, since Relayout divides by this value.
    FColumns = qMax(1, Value);
    Relayout();
}

QRadioButton *TARadioGroup::Button(int Index) const {
    return Index >= 0 && Index < FButtons.size() ? FButtons[Index] : nullptr;
}

void TARadioGroup::Relayout() {
    // Rounds up: 5 items in 2 columns give (5 + 2 - 1) / 2 = 3 rows, so item 3 lands in row 0 of
    // column 1.
    const int Rows = (int(FButtons.size()) + FColumns - 1) / FColumns;
    for (int I = 0; I < FButtons.size(); ++I) {
        FLayout->removeWidget(FButtons[I]);
        // Filled column by column, as the items are numbered.
        FLayout->addWidget(FButtons[I], Rows ? I % Rows : 0, Rows ? I / Rows : 0);
    }
}
