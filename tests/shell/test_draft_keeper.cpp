// The draft keeper without a server: a store that cannot be written is told to the trader
// once, however many edits follow, and the editor keeps every value typed.
#include "bid_editing/template_fixture.h"
#include "bid_editing/uni_form.h"
#include "server/data_Unit.h"
#include "shell/draft_keeper.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestDraftKeeper : public QObject
{
    Q_OBJECT

private slots:
    void failedSavesAreToldOnce();
};

void TestDraftKeeper::failedSavesAreToldOnce()
{
    // The store's folder would have to be made inside a plain file.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(u"not-a-folder"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString storePath = dir.filePath(u"not-a-folder/drafts.sqlite"_s);

    server::Tdata_Mod data;
    bid_editing::FixedWorkspaceContext context;
    server::DataSet templ = testfixture::templateDataSet(testfixture::plainRows({u"NAME_GOOD"_s, u"id_good"_s}));
    bid_editing::TUniForm form(data, context, 28, 1, bid_editing::BuildColumns(templ, 28));
    QStringList messages;
    form.setMessageHandler([&](const QString &text) { messages.append(text); });
    shell::DraftKeeper keeper(storePath, [](int group) { return drafts::DraftKey {u"x"_s, 17, u"512"_s, group}; });
    keeper.setMessageHandler([&](const QString &text) { messages.append(text); });
    keeper.attach(form, 28);

    QSignalSpy edited(&form, &bid_editing::TUniForm::lotsEdited);
    for (const QString &name : {u"Арматура"_s, u"Лист"_s, u"Уголок"_s}) {
        const QModelIndex lot = form.addNode();
        form.model().setText(lot, 0, name);
        QVERIFY(edited.wait(1000));
        QVERIFY(!keeper.flush());
    }
    QTest::qWait(100); // a failure reported by the writing thread arrives queued
    // Reading the draft failed first; no save failure after it is told again.
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().startsWith(u"Не удалось сохранить неотправленные лоты: "_s));
    QCOMPARE(form.model().lotCount(), 3);
    QCOMPARE(form.model().text(form.model().index(2, 0), 0), u"Уголок"_s);
}

QTEST_MAIN(TestDraftKeeper)
#include "test_draft_keeper.moc"
