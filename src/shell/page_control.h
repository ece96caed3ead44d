#pragma once

#include <QTabBar>
#include <QTabWidget>

#include <vector>

namespace shell {

// A tab bar on which single tabs may carry a bold caption (QTabBar has one font for all).
class PageTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit PageTabBar(QWidget *parent = nullptr);

    void setTabBold(int index, bool bold);
    bool isTabBold(int index) const;

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    QFont tabFont(int index) const;

    std::vector<bool> m_bold;
};

// A tab widget whose tabs may carry bold captions.
class PageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit PageControl(QWidget *parent = nullptr);

    void setTabBold(int index, bool bold) { m_tabBar->setTabBold(index, bold); }
    bool isTabBold(int index) const { return m_tabBar->isTabBold(index); }

private:
    PageTabBar *m_tabBar;
};

} // namespace shell
