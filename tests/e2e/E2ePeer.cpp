// Another user on the conference server for the end-to-end suite, driven by
// lines on standard input:
//   TAG login USERNAME PASSWORD NICKNAME   (connects to 127.0.0.1:PORT first)
//   TAG join PATH
//   TAG say TEXT...                        (to the own channel)
//   TAG pm NICKNAME TEXT...                (a private message)
//   TAG kick NICKNAME                      (off the server)
//   TAG ban IPADDRESS NICKNAME             (a ban of that address, as if of that user)
//   TAG waituser NICKNAME                  (answers once such a user is online)
//   TAG quit
// Each command is answered by "ok TAG" or "error TAG REASON" on standard output;
// every text message received is written as "text TYPE NICKNAME: TEXT" (TYPE 1
// private, 2 channel, 3 broadcast). The harness keeps the deadlines.
// Usage: e2e_peer PORT
#include "TeamTalkSdk.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The state below is used from the single thread of main(), so it needs no locking.
TTInstance *instance = nullptr;
int port = 0;
// An entry stays from the moment a command is sent until its success or error event has been
// answered.
std::map<int, std::string> pending;            // command id → tag
std::vector<std::pair<std::string, std::string>> waiting; // tag → nickname
// Kept from the login command until the connection is up, because the login can only be sent then.
// An empty loginTag means that no login is waiting for a connection.
std::string loginTag, loginUser, loginPassword, loginNickname;

void answer(const std::string &tag, const std::string &error = {})
{
    if (error.empty())
        std::printf("ok %s\n", tag.c_str());
    else
        std::printf("error %s %s\n", tag.c_str(), error.c_str());
    // Output to a pipe is buffered in full, so without the flush the harness would wait for an
    // answer that is still held here.
    std::fflush(stdout);
}

// A command number that is not positive means the command was not sent and no event will follow,
// so the tag is answered at once. Otherwise the result event is read later on this same thread, by
// which time the number is stored.
void track(int commandID, const std::string &tag)
{
    if (commandID > 0)
        pending[commandID] = tag;
    else
        answer(tag, "refused");
}

// Returns the first user whose nickname matches exactly, or 0 if there is none.
int userByNickname(const std::string &nickname)
{
    std::vector<User> users(1000);
    // Goes in as the room in the array and comes back as the number of users filled in.
    INT32 count = INT32(users.size());
    if (!TT_GetServerUsers(instance, users.data(), &count))
        return 0;
    for (int i = 0; i < count; ++i) {
        if (nickname == users[size_t(i)].szNickname)
            return users[size_t(i)].nUserID;
    }
    return 0;
}

std::string nicknameOf(int userID)
{
    User user;
    std::memset(&user, 0, sizeof user);
    // The sender may no longer be known when the message is handled; a question mark keeps the
    // line in its usual form.
    return TT_GetUser(instance, userID, &user) ? std::string(user.szNickname) : std::string("?");
}

// A private message sets the user and leaves the channel 0; a channel message does the reverse.
// Text too long for the SDK's fixed field is cut off, and the result is a command number for
// track().
int sendText(TextMsgType type, int toUserID, int channelID, const std::string &text)
{
    TextMessage message;
    std::memset(&message, 0, sizeof message);
    message.nMsgType = type;
    message.nFromUserID = TT_GetMyUserID(instance);
    message.nToUserID = toUserID;
    message.nChannelID = channelID;
    std::snprintf(message.szMessage, sizeof message.szMessage, "%s", text.c_str());
    return TT_DoTextMessage(instance, &message);
}

// Returns false on quit.
bool run(const std::string &line)
{
    std::istringstream words(line);
    std::string tag, verb;
    // For "7 pm bob hi there" this gives tag 7, verb pm and the rest "bob hi there", which the pm
    // branch splits again into bob and "hi there".
    words >> tag >> verb;
    std::string rest;
    std::getline(words >> std::ws, rest);
    if (verb == "quit") {
        answer(tag);
        return false;
    }
    if (verb == "login") {
        std::istringstream args(rest);
        args >> loginUser >> loginPassword >> loginNickname;
        // Words are split at spaces, so an empty user name cannot be written on the line; a single
        // dash stands for it.
        if (loginUser == "-")
            loginUser.clear();
        // Stored before connecting. The answer comes in stages: handle() sends the login once the
        // connection succeeds, and the result of that command answers the tag.
        loginTag = tag;
        if (!TT_Connect(instance, "127.0.0.1", port, port, 0, 0, FALSE))
            answer(tag, "connect refused");
    } else if (verb == "join") {
        const int channel = TT_GetChannelIDFromPath(instance, rest.c_str());
        if (channel <= 0)
            answer(tag, "no such channel");
        else
            track(TT_DoJoinChannelByID(instance, channel, ""), tag);
    } else if (verb == "say") {
        track(sendText(MSGTYPE_CHANNEL, 0, TT_GetMyChannelID(instance), rest), tag);
    } else if (verb == "pm" || verb == "kick") {
        std::istringstream args(rest);
        std::string nickname, text;
        args >> nickname;
        std::getline(args >> std::ws, text);
        // The server is addressed by user number, so the nickname is looked up first; a user who
        // is not online gets an error without a command being sent.
        const int user = userByNickname(nickname);
        if (user <= 0)
            answer(tag, "no user " + nickname);
        else if (verb == "pm")
            track(sendText(MSGTYPE_USER, user, 0, text), tag);
        else
            track(TT_DoKickUser(instance, user, 0), tag);
    } else if (verb == "ban") {
        std::istringstream args(rest);
        std::string address, nickname;
        args >> address >> nickname;
        BannedUser ban;
        // Fields not set below must be zero, since the whole structure is handed to the SDK.
        std::memset(&ban, 0, sizeof ban);
        std::snprintf(ban.szIPAddress, sizeof ban.szIPAddress, "%s", address.c_str());
        std::snprintf(ban.szNickname, sizeof ban.szNickname, "%s", nickname.c_str());
        ban.uBanTypes = BANTYPE_IPADDR;
        track(TT_DoBan(instance, &ban), tag);
    } else if (verb == "waituser") {
        // Not answered here; the main loop checks the list on each pass. The nickname is the whole
        // rest of the line and may contain spaces, unlike in pm and kick.
        waiting.emplace_back(tag, rest);
    } else {
        answer(tag, "unknown command");
    }
    return true;
}

void handle(const TTMessage &message)
{
    switch (message.nEvent) {
    case TT_EVENT_CON_SUCCESS:
        if (!loginTag.empty()) {
            const int id = TT_DoLoginEx(instance, loginNickname.c_str(), loginUser.c_str(), loginPassword.c_str(),
                                        "Quillmere end-to-end peer");
            track(id, loginTag);
            // From here the command number carries the tag, so a later connection event cannot
            // answer or log in a second time.
            loginTag.clear();
        }
        break;
    case TT_EVENT_CON_FAILED:
    case TT_EVENT_CON_CRYPT_ERROR:
        if (!loginTag.empty())
            answer(loginTag, "connection failed");
        loginTag.clear();
        break;
    case TT_EVENT_CMD_SUCCESS:
    case TT_EVENT_CMD_ERROR: {
        const auto it = pending.find(message.nSource);
        // Results of commands that are not in the map are passed over.
        if (it != pending.end()) {
            answer(it->second, message.nEvent == TT_EVENT_CMD_SUCCESS ? std::string()
                                                                      : std::string(message.clienterrormsg.szErrorMsg));
            // Erased only after the answer, which still reads the tag from this entry.
            pending.erase(it);
        }
        break;
    }
    case TT_EVENT_USER_TEXTMSG:
        std::printf("text %d %s: %s\n", int(message.textmessage.nMsgType),
                    nicknameOf(message.textmessage.nFromUserID).c_str(), message.textmessage.szMessage);
        std::fflush(stdout);
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Exit code 2 is a wrong call; 1 below means the SDK could not start.
    if (argc != 2)
        return 2;
    port = std::atoi(argv[1]);
    instance = TT_InitTeamTalkPoll();
    if (!instance)
        return 1;
    std::string buffer;
    bool running = true;
    bool inputOpen = true;
    while (running) {
        if (inputOpen) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            // A zero timeout, so an idle input never holds up the SDK's events; the loop does its
            // waiting in TT_GetMessage.
            if (::poll(&input, 1, 0) > 0) {
                char chunk[4096];
                const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
                // A closed input ends the peer just as quit does, so it does not linger when the
                // harness goes away.
                if (got <= 0) {
                    inputOpen = false;
                    running = false;
                } else {
                    buffer.append(chunk, size_t(got));
                }
            }
        }
        // Runs complete lines only: after "1 say a\n2 sa" the first is run and "2 sa" stays until
        // the rest arrives. Lines after quit are not run.
        for (size_t end; running && (end = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty())
                running = run(line);
        }
        TTMessage message;
        // Handles events until none arrives within the wait, which also paces the loop so that it
        // does not spin.
        while (TT_GetMessage(instance, &message, 20))
            handle(message);
        // Comes after the events, so a user whose login was just handled is found in the same
        // pass. erase returns the next entry, so the iterator moves on only when nothing was
        // removed.
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (userByNickname(it->second) > 0) {
                answer(it->first);
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    TT_Disconnect(instance);
    TT_CloseTeamTalk(instance);
    return 0;
}
