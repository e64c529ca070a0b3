// The application store "app": the phrase library as the native side last
// answered it, the signed-in user, the docking state, the synchronisation and
// update flags and the user's front-end settings, with every action on them.
// One setup store, composed from a module per concern in ./app/.
import { defineStore } from 'pinia'
import { createDocking } from './app/docking.js'
import { createLibrary } from './app/library.js'
import { createSettings } from './app/settings.js'
import { createStartup } from './app/startup.js'
import { createSync } from './app/sync.js'
import { createUser } from './app/user.js'

export const useAppStore = defineStore('app', () => {
  // Every member and every internal step, so that the modules reach each
  // other's members at call time; only state and actions are offered outward.
  const all = {}
  const parts = [createSettings, createLibrary, createDocking, createUser, createSync, createStartup]
    .map((create) => create(all))
  for (const part of parts) Object.assign(all, part.state, part.actions, part.internal)

  const { locale, translateSettings, aiReplyEnabled } = all
  const { phrases, groups, categories, phrasesLoaded, leadPhrases, leadGroupIds, attachedApp, autoAttachEnabled, attachToBrowser } = all
  const { user, isLoggedIn, isCheckingUpdate, autoSyncInterval, isSyncing } = all

  const actions = {}
  for (const part of parts) Object.assign(actions, part.actions)

  return {
    locale,
    phrases,
    groups,
    categories,
    phrasesLoaded,
    leadPhrases,
    leadGroupIds,
    attachedApp,
    user,
    isLoggedIn,
    autoAttachEnabled,
    translateSettings,
    attachToBrowser,
    aiReplyEnabled,
    isCheckingUpdate,
    autoSyncInterval,
    isSyncing,
    ...actions,
  }
})
