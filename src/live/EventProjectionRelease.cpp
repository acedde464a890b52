// Release checks of EventProjection: the evaluators' verdicts and the guidance under a turn error.
#include "live/EventProjection.h"

#include "core/ShownText.h"
#include "live/PayloadInput.h"
#include "live/ReadPayload.h"
#include "live/StrictNumbers.h"

namespace
{
const QString kRequestedRound = QStringLiteral("requested-specialist-round");
const QString kPass = QStringLiteral("PASS");
const QString kFail = QStringLiteral("FAIL");

// "tavrilo_code_reviewer" -> "Code_reviewer": the prefix dropped, each space-separated word with
// its first letter upper case and the rest lower case.
QString roleDisplayName(QString role)
{
    role.remove(QStringLiteral("tavrilo_"));
    // Words split on single spaces only, so an underscore-joined role stays one word and only its
    // first letter is raised, as in "Code_reviewer".
    QStringList words = role.split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}
} // namespace

const QStringList &EventProjection::releaseLabels()
{
    // The list is built once on first call and returned by reference. It fixes both the order of
    // the release checks and the evaluators that recordableEvaluator accepts.
    static const QStringList labels{QStringLiteral("build-green"),      QStringLiteral("diff-within-plan"),
                                    QStringLiteral("criteria-covered"), QStringLiteral("no-secret-in-diff"),
                                    QStringLiteral("preview-answered"), QStringLiteral("review-fidelity")};
    return labels;
}

QStringList EventProjection::releaseCheckLabels() const
{
    QStringList labels;
    // The requested-round check is listed first, and only once a label for it has been recorded.
    if (evaluatorLabels.contains(kRequestedRound))
        labels.append(kRequestedRound);
    labels.append(releaseLabels());
    return labels;
}

void EventProjection::takeRelease(const ReadPayload &payload, const PayloadInput &input)
{
    // Each field changes only when its key is present with the right type, so a partial payload
    // leaves the other fields as they were.
    if (const ReadValue released = payload.value("released"); released.isBoolean())
        releaseAuthorized = released.json->get<bool>();
    if (const ReadValue roles = payload.value("requiredRoles"); roles.isStringList())
        requiredRoles = roles.stringList();
    if (const ReadValue roles = payload.value("observedRoles"); roles.isStringList())
        observedRoles = roles.stringList();
    if (const ReadValue results = payload.value("results"); results.isArray()) {
        const bool allObjects =
            std::all_of(results.json->begin(), results.json->end(), [](const Json &r) { return r.is_object(); });
        // An evaluator's last result replaces whatever its earlier ones said: read from the end, the
        // first one of each evaluator is the one recorded, and a list of a hundred thousand results
        // costs the few it names.
        QSet<QString> recorded;
        // The count is the six release labels plus the requested round, 7 evaluators in all; the
        // scan stops once each has been recorded.
        const qsizetype evaluatorCount = releaseLabels().size() + 1;
        // A single non-object element causes the whole results list to be ignored.
        if (allObjects)
            for (auto it = results.json->rbegin(); it != results.json->rend() && recorded.size() < evaluatorCount; ++it)
                if (const std::optional<QString> evaluator = recordableEvaluator(*it); evaluator && !recorded.contains(*evaluator)) {
                    recorded.insert(*evaluator);
                    recordEvaluator(*it);
                }
    }
    if (const ReadValue fidelity = payload.value("reviewFidelity"); fidelity.isObject())
        reviewerGrade = json::string(*fidelity.json, "label");

    const ReadValue nested = input.value("checks");
    for (const QString &key : releaseLabels()) {
        const std::string name = key.toStdString();
        // When checks is an object, only its members are read. Top-level keys are then ignored,
        // even for labels it lacks.
        const ReadValue check = nested.isObject() ? ReadValue::of(*nested.json, name) : input.value(name);
        if (!check.isBoolean())
            continue;
        const bool pass = check.json->get<bool>();
        // A direct boolean check overrides any verdict taken from results, setting both the pass
        // flag and a PASS or FAIL label.
        evaluators.insert(key, pass);
        evaluatorLabels.insert(key, pass ? kPass : kFail);
    }
}

std::optional<QString> EventProjection::recordableEvaluator(const Json &result)
{
    const auto evaluator = json::string(result, "evaluator");
    // A result counts only when it names a known evaluator and carries a text label.
    if (!evaluator || !json::string(result, "label") ||
        !(releaseLabels().contains(*evaluator) || *evaluator == kRequestedRound))
        return std::nullopt;
    return evaluator;
}

void EventProjection::recordEvaluator(const Json &result)
{
    const auto evaluator = recordableEvaluator(result);
    const auto label = json::string(result, "label");
    if (!evaluator || !label)
        return;
    evaluatorLabels.insert(*evaluator, *label);
    // Detail reads as label, an optional number in brackets, a middle dot, then explanation or,
    // failing that, reason. A FAIL result with only reason "x" gives "FAIL · x".
    QString detail = *label;
    if (const ReadValue value = ReadValue::of(result, "value"); value.isNumber())
        detail += QStringLiteral(" (") + strictnumbers::plainText(*value.json) + QLatin1Char(')');
    detail += QStringLiteral(" \u00b7 ");
    if (const auto explanation = json::string(result, "explanation"))
        detail += *explanation;
    else if (const auto reason = json::string(result, "reason"))
        detail += *reason;
    evaluatorDetails.insert(*evaluator, detail);
    // Only the exact labels PASS and FAIL set a verdict; any other label removes the evaluator
    // from evaluators, while its label and detail stay recorded.
    if (*label == kPass)
        evaluators.insert(*evaluator, true);
    else if (*label == kFail)
        evaluators.insert(*evaluator, false);
    else
        evaluators.remove(*evaluator);
}

std::optional<QString> EventProjection::errorGuidance() const
{
    if (!latestErrorCode)
        return std::nullopt;
    // ITERATION_CAP and other non-held codes get fixed sentences. Only DELIVERY_HELD goes on to
    // the evaluator checks, in the order requested round, review fidelity, criteria coverage, and
    // then a general fallback.
    if (*latestErrorCode == QLatin1StringView("ITERATION_CAP"))
        return QStringLiteral("The team reached its handoff limit. Review the positions or ask a narrower follow-up.");
    if (*latestErrorCode != QLatin1StringView("DELIVERY_HELD"))
        return QStringLiteral("This turn ended before delivery. Review the events and try again.");
    if (evaluatorLabels.value(kRequestedRound) == kFail) {
        QStringList missing;
        // Missing roles are the required ones that were not observed. They keep the order of
        // requiredRoles and are shown through roleDisplayName.
        for (const QString &role : requiredRoles)
            if (!observedRoles.contains(role))
                missing.append(showntext::name(roleDisplayName(role)));
        if (missing.isEmpty())
            return QStringLiteral("The requested parallel specialist round did not complete. Delivery remains held.");
        return QStringLiteral("The requested parallel round is incomplete. Missing: ") +
               missing.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    if (evaluatorLabels.value(QStringLiteral("review-fidelity")) == kFail)
        return QStringLiteral(
            "Independent review failed. Correct the unsupported claims or missing evidence below, then "
            "request a new review.");
    if (evaluatorLabels.value(QStringLiteral("criteria-covered")) == kFail)
        return QStringLiteral("Acceptance criteria lack verified tests. Add coverage before delivery.");
    return QStringLiteral("Release checks held this turn. Open a failed badge for the reason before continuing.");
}
