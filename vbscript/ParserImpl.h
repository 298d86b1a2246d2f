#pragma once

// The parser's class, shared by its two halves: ParserExpressions.cpp and ParserStatements.cpp.

#include "Ast.h"
#include "Errors.h"
#include "Lexer.h"

#include <memory>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace vbs::detail {

inline bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

class Parser
{
public:
public:
    explicit Parser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    Program ParseProgram();

    ExprPtr ParseLoneExpression();

private:
    std::vector<Token> m_t;
    size_t m_pos = 0;

    const Token& Cur() const { return m_t[m_pos]; }
    const Token& Peek(size_t n = 1) const { return m_t[std::min(m_pos + n, m_t.size() - 1)]; }
    bool Is(Tok k) const { return Cur().kind == k; }
    bool IsIdent(const char* word) const { return Cur().kind == Tok::Ident && SameName(Cur().text, word); }
    void Next()
    {
        if (m_pos + 1 < m_t.size())
            ++m_pos;
    }
    void SkipNewLines()
    {
        while (Is(Tok::NewLine))
            Next();
    }

    [[noreturn]] void Fail(int number) const
    {
        ScriptError e;
        e.number = number;
        e.description = ErrorText(number);
        e.line = Cur().line;
        e.column = Cur().column;
        throw e;
    }
    void Expect(Tok k, int error)
    {
        if (!Is(k))
            Fail(error);
        Next();
    }
    void EndOfStatement()
    {
        if (Is(Tok::End))
            return;
        if (!Is(Tok::NewLine))
            Fail(kErrExpectedEndOfStatement);
        Next();
    }
    bool AtStatementEnd() const { return Is(Tok::NewLine) || Is(Tok::End) || Is(Tok::KwElse); }

    // Property is a keyword only before Get, Let or Set; elsewhere it is a name.
    bool PropertyAsName() const
    {
        if (!Is(Tok::KwProperty))
            return false;
        const Token& n = Peek();
        return !(n.kind == Tok::KwLet || n.kind == Tok::KwSet ||
                 (n.kind == Tok::Ident && n.text.size() == 3 && (n.text[0] | 0x20) == 'g' &&
                  (n.text[1] | 0x20) == 'e' && (n.text[2] | 0x20) == 't'));
    }
    // A statement may end right before the End of its procedure or class: Sub s() x = 1 End Sub.
    bool AtBlockEnd() const
    {
        if (!Is(Tok::KwEnd))
            return false;
        Tok k = Peek().kind;
        return k == Tok::KwSub || k == Tok::KwFunction || k == Tok::KwProperty || k == Tok::KwClass;
    }
    std::string Identifier()
    {
        if (!Is(Tok::Ident) && !Is(Tok::KwProperty))
            Fail(kErrExpectedIdentifier);
        std::string name = Cur().text;
        Next();
        return name;
    }
    // After a dot any word is a member name, reserved words included (Err.Raise, obj.End).
    std::string MemberName()
    {
        if (Is(Tok::Ident) || (Cur().kind >= Tok::KwAnd && !Cur().text.empty())) {
            std::string name = Cur().text;
            Next();
            return name;
        }
        Fail(kErrExpectedIdentifier);
    }

    ExprPtr Make(ExprKind kind, const Expr& at)
    {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = at.line;
        e->column = at.column;
        return e;
    }
    ExprPtr Make(ExprKind kind, const Token& at)
    {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = at.line;
        e->column = at.column;
        return e;
    }

    // ---- expressions, lowest precedence first ----
    ExprPtr ParseExpr() { return ParseImp(); }

    ExprPtr Binary(Op op, ExprPtr l, ExprPtr r, const Token& at)
    {
        ExprPtr e = Make(ExprKind::Binary, at);
        e->op = op;
        e->left = std::move(l);
        e->right = std::move(r);
        return e;
    }

    ExprPtr ParseImp();
    ExprPtr ParseEqv();
    ExprPtr ParseXor();
    ExprPtr ParseOr();
    ExprPtr ParseAnd();
    ExprPtr ParseNot();
    ExprPtr ParseCompare();
    ExprPtr ParseConcat();
    ExprPtr ParseAdditive();
    ExprPtr ParseMod();
    ExprPtr ParseIntDiv();
    ExprPtr ParseMul();
    ExprPtr ParseUnary();
    ExprPtr ParsePow();
    ExprPtr ParseSigned();

    void ParseArgList(Expr& call);

    ExprPtr ParsePostfixRest(ExprPtr e);

    ExprPtr ParsePrimary();

    ExprPtr ParsePostfix();

    // The operand already read when a statement's first argument began with parentheses:
    // ParsePrimary hands it out before reading further tokens.
    ExprPtr m_pending;
    Program* m_program = nullptr; // where procedures declared inside blocks go

    // ---- statements ----
    void ParseTopLevel(Program& p);

    struct ProcContext
    {
        bool inProc;
        bool inClass;
        bool inLoop; // unused: Exit is checked by the compiler
    };

    std::unique_ptr<Stmt> NewStmt(StmtKind kind, const Token& at)
    {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->line = at.line;
        s->column = at.column;
        return s;
    }

    std::unique_ptr<Stmt> ParseDimList(const Token& at);

    std::unique_ptr<Stmt> ParseConst();

    std::unique_ptr<ProcDecl> ParseProc(bool isPublic, bool isDefault, bool inClass,
                                        bool endStatement = true);

    std::unique_ptr<ClassDecl> ParseClass();

    // Statements up to a word that ends the block (End, Next, Loop, Wend, Else, ElseIf, Case).
    StmtList ParseBlock(ProcContext ctx);

    void ParseStatementLine(StmtList& list, ProcContext ctx);

    std::unique_ptr<Stmt> ParseStatement(ProcContext ctx);

    std::unique_ptr<Stmt> ParseConstInline(const Token& at);

    ExprPtr ParseAssignTarget();

    std::unique_ptr<Stmt> ParseCallOrAssign();

    enum class AtElse
    {
        Continue,
        Stop
    };
    StmtList ParseInlineStatements(ProcContext ctx, AtElse atElse);

    std::unique_ptr<Stmt> ParseIf(ProcContext ctx);

    std::unique_ptr<Stmt> ParseSelect(ProcContext ctx);

    std::unique_ptr<Stmt> ParseFor(ProcContext ctx);

    void ExpectNext();

    std::unique_ptr<Stmt> ParseDo(ProcContext ctx);
};

} // namespace vbs::detail
