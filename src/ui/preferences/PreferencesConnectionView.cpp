/*
 * Builds a scrolling column of switches and keeps them in step with the connection store. A click
 * writes straight to the root store, and the connection store's stateChanged signal leads back to
 * showState, which sets the boxes without that counting as a click. The subscription switches are
 * generated from the list of options, and a click on one also runs the connection store's
 * callback, if it has one.
 */
#include "ui/preferences/PreferencesConnectionView.h"

#include "settings/AppPreferencesStore.h"
#include "settings/ConnectionPreferencesStore.h"
#include "ui/common/HeadingLabel.h"
#include "ui/preferences/PreferencesControls.h"
#include "ui/preferences/PreferencesPaneScrollView.h"

#include <QCheckBox>
#include <QVBoxLayout>

PreferencesConnectionView::PreferencesConnectionView(ConnectionPreferencesStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    auto *scroll = PreferencesPaneScrollView::install(this, 18);
    QWidget *content = scroll->content();
    QVBoxLayout *column = scroll->column();
    AppPreferencesStore &root = store.rootStore();

    QList<QWidget *> tabOrder;
    // Captures the locals by reference, so it may run only inside this constructor. The write
    // functions live as long as their switches, which is why each one holds the root store's
    // address by value.
    const auto addSwitch = [&](const char *key, const std::function<void(bool)> &write) {
        QCheckBox *box = PreferencesControls::makeSwitch(qtTrId(key), content, write);
        column->addWidget(box);
        tabOrder.append(box);
        return box;
    };
    m_autoJoinRoot = addSwitch(QT_TRID_NOOP("preferences.general.autoJoinRootChannel"),
                               [root = &root](bool on) { root->updateAutoJoinRootChannel(on); });
    m_autoReconnect = addSwitch(QT_TRID_NOOP("preferences.general.autoReconnect"),
                                [root = &root](bool on) { root->updateAutoReconnect(on); });
    m_rejoinLastChannel = addSwitch(QT_TRID_NOOP("preferences.general.rejoinLastChannelOnReconnect"),
                                    [root = &root](bool on) { root->updateRejoinLastChannelOnReconnect(on); });
    m_skipKickConfirmation = addSwitch(QT_TRID_NOOP("preferences.connection.skipKickConfirmation"),
                                       [root = &root](bool on) { root->mutateSkipKickConfirmation(on); });
    m_adaptiveJitterBuffer = addSwitch(QT_TRID_NOOP("preferences.connection.adaptiveJitterBuffer"),
                                       [root = &root](bool on) { root->mutateAdaptiveJitterBuffer(on); });
    column->addWidget(PreferencesControls::makeDivider(content));

    // Called once with false and once with true, so each option lands in exactly one of the two
    // groups, in the order of the full list.
    const auto addGroup = [&](const char *headingKey, bool intercepts) {
        QList<QWidget *> parts{PreferencesControls::makeHeading(qtTrId(headingKey), content)};
        for (const UserSubscriptionOption option : allUserSubscriptionOptions()) {
            if (isInterceptOption(option) != intercepts)
                continue;
            QCheckBox *box = PreferencesControls::makeSwitch(
                qtTrId(preferencesKey(option).toUtf8().constData()), content, [this, option](bool on) {
                    // Write first, then call back: a callback that reads the stored defaults must
                    // find the new value.
                    m_store.rootStore().updateSubscriptionEnabledByDefault(on, option);
                    // Also after a flip the store found nothing to change in.
                    if (m_store.onSubscriptionPreferencesChanged())
                        m_store.onSubscriptionPreferencesChanged()();
                });
            // Keyed by option, so that showState can pair each box with its stored value.
            m_subscriptionSwitches.insert(option, box);
            parts.append(box);
            tabOrder.append(box);
        }
        column->addWidget(PreferencesControls::makeGroup(parts, 8, content));
    };
    addGroup(QT_TRID_NOOP("preferences.connection.subscriptions.title"), false);
    addGroup(QT_TRID_NOOP("preferences.connection.intercepts.title"), true);
    // The list was filled in the order the switches were added, so Tab follows the column from top
    // to bottom across both groups.
    PreferencesControls::chainTabOrder(tabOrder);

    // The signal reports later changes only, so the first fill needs a call of its own.
    connect(&m_store, &ConnectionPreferencesStore::stateChanged, this, &PreferencesConnectionView::showState);
    showState();
}

// Cannot loop back into a write: the switches listen to clicked, which setChecked does not emit.
void PreferencesConnectionView::showState()
{
    const ConnectionPreferencesStore::State &state = m_store.state();
    PreferencesControls::showChecked(m_autoJoinRoot, state.autoJoinRootChannel);
    PreferencesControls::showChecked(m_autoReconnect, state.autoReconnect);
    PreferencesControls::showChecked(m_rejoinLastChannel, state.rejoinLastChannelOnReconnect);
    PreferencesControls::showChecked(m_skipKickConfirmation, state.skipKickConfirmation);
    PreferencesControls::showChecked(m_adaptiveJitterBuffer, state.adaptiveJitterBuffer);
    // An option that the state has no entry for shows as off.
    for (auto it = m_subscriptionSwitches.cbegin(); it != m_subscriptionSwitches.cend(); ++it)
        PreferencesControls::showChecked(it.value(), state.subscriptions.value(it.key(), false));
}
