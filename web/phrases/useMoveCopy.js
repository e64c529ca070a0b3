// Moving and copying a phrase into another group through the target-group
// dialog, also into a group created from the typed name.
import { ref } from 'vue'
import { isolate } from '../shell/bidi.js'

export const GROUP_NAME_MAX = 30

// A new group's name: not blank and at most 30 characters, counted as the
// group dialog counts them (UTF-16 units, as the web view's field limit does).
export function isGroupNameTooLong(name) {
  return String(name ?? '').trim().length > GROUP_NAME_MAX
}

export function isValidGroupName(name) {
  const trimmed = String(name ?? '').trim()
  return trimmed.length > 0 && !isGroupNameTooLong(trimmed)
}

export function useMoveCopy({ store, emit, t, phraseMenuPhraseId }) {
  const showMoveDialog = ref(false)
  const phraseToMove = ref(null)
  const showCopyDialog = ref(false)
  const phraseToCopy = ref(null)
  const moveBusy = ref(false)
  const copyBusy = ref(false)

  function openMoveDialog(phrase) {
    phraseToMove.value = phrase
    showMoveDialog.value = true
    phraseMenuPhraseId.value = null
  }

  function openCopyDialog(phrase) {
    phraseToCopy.value = phrase
    showCopyDialog.value = true
    phraseMenuPhraseId.value = null
  }

  function closeMoveDialog() {
    showMoveDialog.value = false
    phraseToMove.value = null
  }

  function closeCopyDialog() {
    showCopyDialog.value = false
    phraseToCopy.value = null
  }

  async function guarded(flag, work) {
    if (flag.value) return
    flag.value = true
    try {
      await work()
    } finally {
      flag.value = false
    }
  }

  function handleMovePhrase({ phraseId, targetGroupId, targetGroupName }) {
    return guarded(moveBusy, async () => {
      try {
        await store.movePhraseToGroup(phraseId, targetGroupId)
        emit('show-success', t('phrases.moveSuccess', { groupName: isolate(targetGroupName) }))
        closeMoveDialog()
      } catch (error) {
        console.error('Failed to move phrase:', error)
        emit('show-error', t('phrases.moveFailed'))
      }
    })
  }

  function handleCopyPhrase({ phraseId, targetGroupId, targetGroupName }) {
    return guarded(copyBusy, async () => {
      try {
        await store.copyPhraseToGroup(phraseId, targetGroupId)
        emit('show-success', t('phrases.copyToGroupSuccess', { groupName: isolate(targetGroupName) }))
        closeCopyDialog()
      } catch (error) {
        console.error('Failed to copy phrase:', error)
        emit('show-error', t('phrases.copyFailed'))
      }
    })
  }

  // Creates the group, then moves or copies the phrase still waiting for it
  // into the group that the store answered.
  async function createThen({ name, flag, pending, action, successKey, close, consoleText }) {
    const trimmed = String(name ?? '').trim()
    if (!isValidGroupName(trimmed)) return
    await guarded(flag, async () => {
      try {
        const group = await store.addGroup({ name: trimmed })
        if (!group || !group.id) throw new Error('The new group has no id')
        const phrase = pending.value
        if (!phrase) return
        await action(phrase.id, group.id)
        emit('show-success', t(successKey, { groupName: isolate(trimmed) }))
        close()
      } catch (error) {
        console.error(consoleText, error)
        emit('show-error', t('groups.createFailed'))
      }
    })
  }

  function handleCreateGroupAndMove(name) {
    return createThen({
      name,
      flag: moveBusy,
      pending: phraseToMove,
      action: (phraseId, groupId) => store.movePhraseToGroup(phraseId, groupId),
      successKey: 'phrases.moveToNewGroupSuccess',
      close: closeMoveDialog,
      consoleText: 'Failed to create group and move phrase:',
    })
  }

  function handleCreateGroupAndCopy(name) {
    return createThen({
      name,
      flag: copyBusy,
      pending: phraseToCopy,
      action: (phraseId, groupId) => store.copyPhraseToGroup(phraseId, groupId),
      successKey: 'phrases.copyToNewGroupSuccess',
      close: closeCopyDialog,
      consoleText: 'Failed to create group and copy phrase:',
    })
  }

  return {
    showMoveDialog,
    phraseToMove,
    showCopyDialog,
    phraseToCopy,
    moveBusy,
    copyBusy,
    openMoveDialog,
    openCopyDialog,
    closeMoveDialog,
    closeCopyDialog,
    handleMovePhrase,
    handleCopyPhrase,
    handleCreateGroupAndMove,
    handleCreateGroupAndCopy,
  }
}
