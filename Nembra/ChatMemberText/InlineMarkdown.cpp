/*
 * Parses the inline part of Markdown into flat runs of formatted text in two stages.
 * Parser::step() reads the text from left to right into a tree of nodes, where delimiter runs and
 * opening brackets go in as literal text and may also be noted on their stacks. A closing bracket
 * with a destination turns what follows its opener into a link or image and settles the emphasis
 * inside it at once; the rest is settled when the text ends. collect() then walks the tree and
 * hands the formats down to the leaves. Marks that match nothing simply stay as text.
 */
#include "Nembra/ChatMemberText/InlineMarkdown.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace Nembra::InlineMarkdown {

namespace {

enum class Kind { Root, Text, Code, Emphasis, Strong, Strike, Link, Image };

// Nodes form a tree through indexes into Parser::nodes, -1 meaning none. Indexes stay valid when
// the vector grows; a reference to a node does not, so none may be held across make().
struct Node {
    Kind kind = Kind::Text;
    QString text = QString();
    QString href = QString();
    int parent = -1;
    int first = -1;
    int last = -1;
    int prev = -1;
    int next = -1;
    // A delimiter's or bracket's text: never merged with the text around it.
    bool marker = false;
};

// One run of "*", "_" or "~" that may open or close, linked to its neighbours by index. length
// shrinks as marks are used up, while original keeps the first length for the rule of three.
struct Delimiter {
    int node;
    QChar character;
    int length;
    int original;
    bool canOpen;
    bool canClose;
    int prev = -1;
    int next = -1;
};

// A bracket that is no longer active is still popped by its "]" but can't become a link, as one
// bracketed link must not contain another.
struct Bracket {
    int node;
    bool image;
    bool active;
    // The top of the delimiter stack when the bracket was pushed.
    int delimiterTop;
};

bool asciiPunctuation(QChar c)
{
    return c.unicode() < 128 && QStringView(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").contains(c);
}

bool punctuation(QChar c)
{
    // isPunct() leaves out ASCII symbols such as "$", "+" and "~", which Markdown counts as
    // punctuation, so ASCII goes by the list.
    return c.unicode() < 128 ? asciiPunctuation(c) : c.isPunct();
}

class Parser {
public:
    explicit Parser(const QString& source) : s(source) { nodes.push_back(Node{.kind = Kind::Root}); }

    std::optional<TextRuns> run()
    {
        // Each step must move pos on, or this loop never ends.
        while (pos < s.size())
            step();
        processEmphasis(-1);
        // Checked before collect(), which recurses. The root and a leaf make two levels, so
        // depthLimit nested formats still pass and one more around a text fails.
        if (depth() > depthLimit + 2)
            return std::nullopt;
        TextRuns runs;
        collect(0, TextRun(), runs);
        return runs;
    }

private:
    // ---- the node tree

    int make(Node node)
    {
        nodes.push_back(std::move(node));
        return int(nodes.size()) - 1;
    }

    // Takes the node out with its subtree; it stays in the vector, so no other index shifts. The
    // parent's first or last moves when the node stood at an end.
    void unlink(int n)
    {
        Node& node = nodes[n];
        if (node.prev >= 0)
            nodes[node.prev].next = node.next;
        else if (node.parent >= 0)
            nodes[node.parent].first = node.next;
        if (node.next >= 0)
            nodes[node.next].prev = node.prev;
        else if (node.parent >= 0)
            nodes[node.parent].last = node.prev;
        node.parent = node.prev = node.next = -1;
    }

    void append(int parent, int n)
    {
        Node& node = nodes[n];
        node.parent = parent;
        node.prev = nodes[parent].last;
        node.next = -1;
        if (node.prev >= 0)
            nodes[node.prev].next = n;
        else
            nodes[parent].first = n;
        nodes[parent].last = n;
    }

    void insertAfter(int ref, int n)
    {
        Node& node = nodes[n];
        node.parent = nodes[ref].parent;
        node.prev = ref;
        node.next = nodes[ref].next;
        if (node.next >= 0)
            nodes[node.next].prev = n;
        else
            nodes[node.parent].last = n;
        nodes[ref].next = n;
    }

    // Moves the siblings after `from` up to, not including, `to` (or to the end) into `into`.
    void moveBetween(int from, int to, int into)
    {
        int n = nodes[from].next;
        while (n >= 0 && n != to) {
            const int next = nodes[n].next;
            unlink(n);
            append(into, n);
            n = next;
        }
    }

    // Joins onto the last piece of plain text, but never onto a marker, whose node may later be
    // shortened or unlinked.
    void text(const QString& piece)
    {
        const int last = nodes[0].last;
        if (last >= 0 && nodes[last].kind == Kind::Text && !nodes[last].marker)
            nodes[last].text += piece;
        else
            append(0, make(Node{.text = piece}));
    }

    // The depth of the tree, counted without recursion: a hostile text nests far deeper than the stack.
    int depth() const
    {
        int deepest = 0;
        std::vector<std::pair<int, int>> pending{{0, 1}};
        while (!pending.empty()) {
            const auto [n, level] = pending.back();
            pending.pop_back();
            deepest = std::max(deepest, level);
            for (int child = nodes[n].first; child >= 0; child = nodes[child].next)
                pending.emplace_back(child, level + 1);
        }
        return deepest;
    }

    // ---- reading

    void step()
    {
        const QChar c = s[pos];
        switch (c.unicode()) {
        case u'\\':
            // A backslash escapes ASCII punctuation only: "\*" gives "*", while "\a" keeps both
            // characters.
            if (pos + 1 < s.size() && asciiPunctuation(s[pos + 1])) {
                text(s[pos + 1]);
                pos += 2;
            } else {
                text(QStringLiteral("\\"));
                ++pos;
            }
            return;
        case u'`':
            return codeSpan();
        case u'*':
        case u'_':
        case u'~':
            return delimiterRun(c);
        case u'[':
            return openBracket(false, 1);
        case u'!':
            if (pos + 1 < s.size() && s[pos + 1] == u'[')
                return openBracket(true, 2);
            text(QStringLiteral("!"));
            ++pos;
            return;
        case u']':
            return closeBracket();
        case u'<':
            if (!autolink()) {
                text(QStringLiteral("<"));
                ++pos;
            }
            return;
        default: {
            const qsizetype start = pos;
            // The list must match the cases above: a character listed here without a case would
            // never be consumed, and one with a case but not listed would be swallowed by the text
            // before it.
            while (pos < s.size() && !QStringView(u"\\`*_~[!]<").contains(s[pos]))
                ++pos;
            text(s.mid(start, pos - start));
        }
        }
    }

    void codeSpan()
    {
        const qsizetype start = pos;
        while (pos < s.size() && s[pos] == u'`')
            ++pos;
        const qsizetype length = pos - start;
        // Once no closing run of a length is found, none is found later either.
        if (!missingClosers.contains(length)) {
            for (qsizetype at = pos; at < s.size();) {
                if (s[at] != u'`') {
                    ++at;
                    continue;
                }
                const qsizetype run = at;
                while (at < s.size() && s[at] == u'`')
                    ++at;
                if (at - run == length) {
                    QString content = s.mid(pos, run - pos);
                    // One space goes from each side, so that content can start or end with a
                    // backtick: " a " gives "a", while content of spaces alone is kept.
                    if (content.size() >= 2 && content.startsWith(u' ') && content.endsWith(u' ') &&
                        content.count(u' ') != content.size())
                        content = content.mid(1, content.size() - 2);
                    append(0, make(Node{.kind = Kind::Code, .text = content}));
                    pos = at;
                    return;
                }
            }
            missingClosers.insert(length);
        }
        // Without a closer just the backticks are literal; pos stands after them, and what follows
        // is read as Markdown.
        text(s.mid(start, length));
    }

    void delimiterRun(QChar c)
    {
        const qsizetype start = pos;
        while (pos < s.size() && s[pos] == c)
            ++pos;
        const int length = int(pos - start);
        const QChar before = start > 0 ? s[start - 1] : QChar(u' ');
        const QChar after = pos < s.size() ? s[pos] : QChar(u' ');
        const bool spaceBefore = before.isSpace();
        const bool spaceAfter = after.isSpace();
        const bool punctBefore = punctuation(before);
        const bool punctAfter = punctuation(after);
        // A run can open when text follows it and close when text precedes it. Punctuation on the
        // inner side counts only when the outer side is a space or punctuation: in "a*(b" the run
        // can't open.
        const bool left = !spaceAfter && (!punctAfter || spaceBefore || punctBefore);
        const bool right = !spaceBefore && (!punctBefore || spaceAfter || punctAfter);
        bool canOpen = left;
        bool canClose = right;
        // An underscore within a word does neither: in "a_b" left and right both hold, with no
        // punctuation next to it.
        if (c == u'_') {
            canOpen = left && (!right || punctBefore);
            canClose = right && (!left || punctAfter);
        }
        // Put in the tree before the returns below, so a run that formats nothing is still shown.
        const int node = make(Node{.text = s.mid(start, length), .marker = true});
        append(0, node);
        if (c == u'~' && length > 2)
            return;
        if (!canOpen && !canClose)
            return;
        delimiters.push_back(Delimiter{node, c, length, length, canOpen, canClose, top, -1});
        const int index = int(delimiters.size()) - 1;
        if (top >= 0)
            delimiters[top].next = index;
        top = index;
    }

    // Unhooks the entry but keeps it in the vector, so indexes held elsewhere, and its own prev
    // and next, stay readable.
    void removeDelimiter(int d)
    {
        Delimiter& delimiter = delimiters[d];
        if (delimiter.prev >= 0)
            delimiters[delimiter.prev].next = delimiter.next;
        if (delimiter.next >= 0)
            delimiters[delimiter.next].prev = delimiter.prev;
        else
            top = delimiter.prev;
    }

    void openBracket(bool image, qsizetype length)
    {
        const int node = make(Node{.text = s.mid(pos, length), .marker = true});
        append(0, node);
        brackets.push_back(Bracket{node, image, true, top});
        pos += length;
    }

    void closeBracket()
    {
        if (brackets.empty()) {
            text(QStringLiteral("]"));
            ++pos;
            return;
        }
        const Bracket opener = brackets.back();
        // Popped whatever comes next, so one "]" answers one "[" even when no link results.
        brackets.pop_back();
        if (!opener.active) {
            text(QStringLiteral("]"));
            ++pos;
            return;
        }
        qsizetype after = pos + 1;
        const auto destination = inlineLink(after);
        if (!destination) {
            text(QStringLiteral("]"));
            ++pos;
            return;
        }
        const int link = make(Node{.kind = opener.image ? Kind::Image : Kind::Link, .href = *destination});
        // The link goes in right after the opener and takes in everything behind it. Emphasis is
        // settled only then, so that the nodes it pairs are siblings under the link; the opener
        // goes last, as the insertion needs its position.
        insertAfter(opener.node, link);
        moveBetween(link, -1, link);
        // The stack above the bracket's mark is emptied here, so a "*" inside the link can't pair
        // with one outside. The mark itself is still on the stack, since inner brackets close
        // first and remove just what lies above their own.
        processEmphasis(opener.delimiterTop);
        unlink(opener.node);
        // Earlier "[" are switched off, as bracketed links don't nest; an image switches nothing
        // off, so "[![a](b)](c)" is a linked image.
        if (!opener.image)
            for (Bracket& earlier : brackets)
                if (!earlier.image)
                    earlier.active = false;
        pos = after;
    }

    void skipSpaces(qsizetype& at) const
    {
        bool newline = false;
        while (at < s.size() && (s[at] == u' ' || s[at] == u'\t' || (s[at] == u'\n' && !newline))) {
            newline = newline || s[at] == u'\n';
            ++at;
        }
    }

    // Reads "(destination "title")" at `at`; gives the destination and leaves `at` after the ")".
    std::optional<QString> inlineLink(qsizetype& at) const
    {
        if (at >= s.size() || s[at] != u'(')
            return std::nullopt;
        qsizetype i = at + 1;
        skipSpaces(i);
        QString destination;
        if (i < s.size() && s[i] == u'<') {
            ++i;
            while (i < s.size() && s[i] != u'>') {
                if (s[i] == u'\n' || s[i] == u'<')
                    return std::nullopt;
                if (s[i] == u'\\' && i + 1 < s.size() && asciiPunctuation(s[i + 1]))
                    ++i;
                destination += s[i++];
            }
            if (i >= s.size())
                return std::nullopt;
            ++i;
        } else {
            int parens = 0;
            while (i < s.size()) {
                const QChar c = s[i];
                if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f)
                    break;
                if (c == u'\\' && i + 1 < s.size() && asciiPunctuation(s[i + 1])) {
                    destination += s[i + 1];
                    i += 2;
                    continue;
                }
                if (c == u'(') {
                    if (++parens > depthLimit)
                        return std::nullopt;
                } else if (c == u')') {
                    // A ")" with no open "(" ends the link: "(a(b)c)" gives "a(b)c".
                    if (parens == 0)
                        break;
                    --parens;
                }
                destination += c;
                ++i;
            }
        }
        const qsizetype beforeTitle = i;
        skipSpaces(i);
        // A title needs space before it and is read to find the end, then dropped.
        if (i < s.size() && i > beforeTitle && QStringView(u"\"'(").contains(s[i])) {
            const QChar close = s[i] == u'(' ? QChar(u')') : s[i];
            ++i;
            while (i < s.size() && s[i] != close) {
                if (s[i] == u'\\' && i + 1 < s.size() && asciiPunctuation(s[i + 1]))
                    ++i;
                else if (close == u')' && s[i] == u'(')
                    return std::nullopt;
                ++i;
            }
            if (i >= s.size())
                return std::nullopt;
            ++i;
            skipSpaces(i);
        }
        if (i >= s.size() || s[i] != u')')
            return std::nullopt;
        // Set on success alone, so a failed try leaves the caller's position.
        at = i + 1;
        // May be empty: "[a]()" is a link with an empty href.
        return destination;
    }

    // The target of a "<scheme:…>" or "<address@host>" autolink at `at`, and where it ends. Scanned by
    // hand: every scan stops at the next "<", so a text of many "<" stays linear.
    std::optional<std::pair<QString, qsizetype>> autolinkAt(qsizetype at) const
    {
        const auto letter = [](QChar c) { return c.unicode() < 128 && c.isLetter(); };
        const auto alnum = [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); };
        qsizetype i = at + 1;
        if (i < s.size() && letter(s[i])) {
            qsizetype j = i + 1;
            while (j < s.size() && j - i < 32 && (alnum(s[j]) || s[j] == u'+' || s[j] == u'.' || s[j] == u'-'))
                ++j;
            // A scheme has 2 to 32 characters. "<ab:c>" gives "ab:c"; "<a:c>" falls through to the
            // address form and fails at ":".
            if (j - i >= 2 && j < s.size() && s[j] == u':') {
                while (j < s.size() && s[j] != u'>' && s[j] != u'<' && s[j].unicode() > 0x20)
                    ++j;
                if (j < s.size() && s[j] == u'>')
                    return std::pair{s.mid(i, j - i), j + 1};
            }
        }
        qsizetype j = i;
        while (j < s.size() && (alnum(s[j]) || QStringView(u".!#$%&'*+/=?^_`{|}~-").contains(s[j])))
            ++j;
        if (j == i || j >= s.size() || s[j] != u'@')
            return std::nullopt;
        ++j;
        // Labels of letters, digits and inner "-", at most 63 long, joined by ".".
        while (true) {
            const qsizetype label = j;
            // A label stops at 63; one more letter is then neither "." nor ">", and the whole
            // fails.
            while (j < s.size() && (alnum(s[j]) || s[j] == u'-') && j - label < 63)
                ++j;
            if (j == label || s[label] == u'-' || s[j - 1] == u'-')
                return std::nullopt;
            if (j < s.size() && s[j] == u'.') {
                ++j;
                continue;
            }
            break;
        }
        if (j >= s.size() || s[j] != u'>')
            return std::nullopt;
        return std::pair{QStringLiteral("mailto:") + s.mid(i, j - i), j + 1};
    }

    bool autolink()
    {
        const auto found = autolinkAt(pos);
        if (!found)
            return false;
        const QString& href = found->first;
        const int link = make(Node{.kind = Kind::Link, .href = href});
        append(0, link);
        // Taken from the source, not from href, so an address shows without "mailto:". For
        // "<ab:c>" at 0 the end is 6, and 4 characters from 1 are kept.
        append(link, make(Node{.text = s.mid(pos + 1, found->second - pos - 2)}));
        pos = found->second;
        return true;
    }

    // ---- emphasis

    void processEmphasis(int bottom)
    {
        // The lowest opener still worth looking at, per character and closer length mod 3: what lies
        // below was searched already.
        QHash<int, int> openersBottom;
        // bottom itself stays out; -1 means the whole stack, from its lowest entry.
        int current = bottom >= 0 ? delimiters[bottom].next : firstDelimiter();
        while (current >= 0) {
            Delimiter& closer = delimiters[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            // The factor 4 leaves room for the remainders 0 to 2, so keys don't clash: "*" is 42,
            // and a run of five gives 168 + 2 = 170.
            const int key = closer.character.unicode() * 4 + closer.original % 3;
            const int floor = openersBottom.value(key, bottom);
            int opener = closer.prev;
            bool found = false;
            while (opener >= 0 && opener != bottom && opener != floor) {
                const Delimiter& candidate = delimiters[opener];
                // A run that may both open and close matches only when the lengths do not add up
                // to a multiple of three, unless the closer alone is a multiple of three.
                if (candidate.canOpen && candidate.character == closer.character &&
                    (!(closer.canOpen || candidate.canClose) || closer.original % 3 == 0 ||
                     (candidate.original + closer.original) % 3 != 0)) {
                    found = true;
                    break;
                }
                opener = candidate.prev;
            }
            if (!found) {
                openersBottom.insert(key, closer.prev);
                const int next = closer.next;
                // A run that can also open may still serve a later closer; otherwise it is done.
                if (!closer.canOpen)
                    removeDelimiter(current);
                current = next;
                continue;
            }
            if (closer.character == u'~') {
                current = strike(opener, current);
                continue;
            }
            // Gives the same closer again while it has marks left, so one run can close several
            // openers.
            current = emphasize(opener, current);
        }
        // What found no partner leaves the stack, not the tree, and so stays as text.
        while (top >= 0 && top != bottom)
            removeDelimiter(top);
    }

    int firstDelimiter() const
    {
        int d = top;
        while (d >= 0 && delimiters[d].prev >= 0)
            d = delimiters[d].prev;
        return d;
    }

    void removeBetween(int opener, int closer)
    {
        // Runs between a matched pair are dropped, as a later match would cross the new wrapper:
        // in "*a _b* c_" the underscores stay text.
        int d = delimiters[closer].prev;
        while (d >= 0 && d != opener) {
            const int prev = delimiters[d].prev;
            removeDelimiter(d);
            d = prev;
        }
    }

    // Wraps what lies between two matched runs; gives the delimiter to continue with.
    int emphasize(int o, int c)
    {
        Delimiter& opener = delimiters[o];
        Delimiter& closer = delimiters[c];
        // In "***a***" the first pass takes two marks from each side and makes strong; the closer,
        // with one left, is returned and makes emphasis around it.
        const int use = opener.length >= 2 && closer.length >= 2 ? 2 : 1;
        opener.length -= use;
        closer.length -= use;
        nodes[opener.node].text.chop(use);
        nodes[closer.node].text.chop(use);
        const int wrapper = make(Node{.kind = use == 2 ? Kind::Strong : Kind::Emphasis});
        insertAfter(opener.node, wrapper);
        moveBetween(wrapper, closer.node, wrapper);
        removeBetween(o, c);
        if (opener.length == 0) {
            unlink(opener.node);
            removeDelimiter(o);
        }
        if (closer.length == 0) {
            const int next = closer.next;
            unlink(closer.node);
            removeDelimiter(c);
            return next;
        }
        return c;
    }

    // Runs of one or two tildes strike through only when both are of the same length.
    int strike(int o, int c)
    {
        const Delimiter opener = delimiters[o];
        const Delimiter closer = delimiters[c];
        // On unequal lengths, as in "~a~~", nothing is wrapped, but both runs leave the stack and
        // stay text.
        if (opener.length == closer.length) {
            const int wrapper = make(Node{.kind = Kind::Strike});
            insertAfter(opener.node, wrapper);
            moveBetween(wrapper, closer.node, wrapper);
            unlink(opener.node);
            unlink(closer.node);
        }
        removeBetween(o, c);
        removeDelimiter(c);
        removeDelimiter(o);
        return closer.next;
    }

    // ---- the runs

    static void add(TextRuns& runs, TextRun run)
    {
        if (run.text.isEmpty())
            return;
        // Joins pieces of equal format: "a*b" is three nodes but one run.
        if (!runs.isEmpty() && runs.last().sameFormat(run))
            runs.last().text += run.text;
        else
            runs.append(std::move(run));
    }

    QString plainText(int n) const
    {
        QString result = nodes[n].kind == Kind::Text || nodes[n].kind == Kind::Code ? nodes[n].text : QString();
        for (int child = nodes[n].first; child >= 0; child = nodes[child].next)
            result += plainText(child);
        return result;
    }

    // format is a copy per call, so what a node sets reaches its descendants but not its siblings.
    // An inner link's href replaces the outer one.
    void collect(int n, TextRun format, TextRuns& runs) const
    {
        const Node& node = nodes[n];
        switch (node.kind) {
        case Kind::Text:
            format.text = node.text;
            return add(runs, std::move(format));
        case Kind::Code:
            format.code = true;
            format.text = node.text;
            return add(runs, std::move(format));
        case Kind::Image:
            // An image becomes its description as text; its href is not used.
            format.text = plainText(n);
            return add(runs, std::move(format));
        case Kind::Emphasis: format.emphasis = true; break;
        case Kind::Strong: format.strong = true; break;
        case Kind::Strike: format.strike = true; break;
        case Kind::Link: format.link = node.href; break;
        case Kind::Root: break;
        }
        for (int child = node.first; child >= 0; child = nodes[child].next)
            collect(child, format, runs);
    }

    // A reference: the source must outlive the parser, as it does in parse().
    const QString& s;
    qsizetype pos = 0;
    std::vector<Node> nodes;
    std::vector<Delimiter> delimiters;
    int top = -1;
    std::vector<Bracket> brackets;
    QSet<qsizetype> missingClosers;
};

} // namespace

std::optional<TextRuns> parse(const QString& text)
{
    if (text.size() > lengthLimit)
        return std::nullopt;
    return Parser(text).run();
}

} // namespace Nembra::InlineMarkdown
