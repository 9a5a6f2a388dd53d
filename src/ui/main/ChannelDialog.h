#pragma once

#include "session/ChannelProperties.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

// The dialog that creates or edits a channel, its Opus codec included. Its
// result is read only when the user confirms.
class ChannelDialog : public QDialog
{
    Q_OBJECT
public:
    // isCreate adds the join-after-create switch, and makes the codec always
    // part of the result. When editing, the codec is part of the result only
    // once the user changed one of its fields, so that confirming an edit never
    // rewrites a codec the user did not touch.
    ChannelDialog(const QString &title, const ChannelProperties &properties, bool isCreate,
                  QWidget *parent = nullptr);

    ChannelProperties properties() const;
    bool joinAfterCreate() const;

    // A decimal 32-bit number (an optional sign, then digits only); none for
    // anything else.
    static std::optional<qint32> readInteger(const QString &text);
    // The maximum number of users: 200 for an unreadable text, at least 1.
    static qint32 readMaxUsers(const QString &text);
    // The bit rate in kbit/s as typed, in bits per second within what Opus
    // encodes (6000 … 510000); 64 kbit/s for an unreadable text.
    static qint32 readBitrate(const QString &text);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *topicField() const { return m_topic; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *maxUsersField() const { return m_maxUsers; }
    QCheckBox *permanentBox() const { return m_permanent; }
    QCheckBox *soloTransmitBox() const { return m_soloTransmit; }
    QCheckBox *noVoiceActivationBox() const { return m_noVoiceActivation; }
    QCheckBox *noRecordingBox() const { return m_noRecording; }
    QComboBox *channelsPopUp() const { return m_channels; }
    QComboBox *sampleRatePopUp() const { return m_sampleRate; }
    QComboBox *applicationPopUp() const { return m_application; }
    QLineEdit *bitrateField() const { return m_bitrate; }
    QCheckBox *joinAfterCreateBox() const { return m_joinAfterCreate; }

private:
    struct CodecFields
    {
        int channels = -1;
        int sampleRate = -1;
        int application = -1;
        QString bitrate;
        bool operator==(const CodecFields &) const = default;
    };
    CodecFields codecFields() const;
    OpusCodecSettings codecSettings() const;

    QLineEdit *m_name = nullptr;
    QLineEdit *m_topic = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_maxUsers = nullptr;
    QCheckBox *m_permanent = nullptr;
    QCheckBox *m_soloTransmit = nullptr;
    QCheckBox *m_noVoiceActivation = nullptr;
    QCheckBox *m_noRecording = nullptr;
    QComboBox *m_channels = nullptr;
    QComboBox *m_sampleRate = nullptr;
    QComboBox *m_application = nullptr;
    QLineEdit *m_bitrate = nullptr;
    QCheckBox *m_joinAfterCreate = nullptr;
    bool m_isCreate = false;
    std::optional<OpusCodecSettings> m_openedCodec;
    CodecFields m_openedFields;
};
