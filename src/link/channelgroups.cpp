/*
 * Builds display groups from the per-channel captions of a project and writes them into the
 * measurement state. groupChannels yields the member lists, and storeGroups copies them into the
 * state's 1-based slots, capping both counts at MaxKanal.
 */
#include "link/channelgroups.h"

#include "link/projectreply.h"

QList<QList<int>> groupChannels(const ProjectDescription& description)
{
    QList<QList<int>> groups;
    QStringList captions;
    for (qsizetype i = 0; i < description.Gruppe.size(); ++i) {
        const QString& caption = description.Gruppe.at(i);
        if (caption.isEmpty())
            continue;
        // captions and groups stay index-aligned, so a repeated caption joins its group. For
        // example, captions "A", "B", "A" give {1,3} and {2}.
        const qsizetype k = captions.indexOf(caption);
        const int channel = int(i) + 1;
        if (k >= 0) {
            groups[k].append(channel);
        } else {
            captions.append(caption);
            groups.emplaceBack(QList<int>{channel});
        }
    }
    return groups;
}

void storeGroups(MeasurementState& state, const QList<QList<int>>& groups)
{
    state.Ndisp = 0;
    for (const QList<int>& members : groups) {
        if (state.Ndisp >= MaxKanal)
            break;
        ++state.Ndisp;
        // Ndisp is raised before indexing, so groups fill slots 1 to Ndisp and slot 0 stays
        // untouched; Kanal is filled the same way.
        TDispRec& group = state.Disp.at(std::size_t(state.Ndisp));
        group.Anzahl = 0;
        for (const int channel : members) {
            if (group.Anzahl >= MaxKanal)
                break;
            ++group.Anzahl;
            group.Kanal.at(std::size_t(group.Anzahl)) = channel;
        }
    }
}
