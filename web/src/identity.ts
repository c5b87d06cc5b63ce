import { UserRecordType, atom, createUserId, type TLUserStore } from 'tldraw'

// Every editor writes its current user as a `user:` record into the document, at start
// and again after each load. tldraw's default user gets a fresh random id whenever its
// local storage is empty, which in the app means every launch, so each save would carry
// one more user record. One fixed user keeps saved documents from growing.
// The colour is fixed too: a changed colour rewrites the record, which is a document edit.
export const TAMSEL_USER = UserRecordType.create({
  id: createUserId('tamsel'),
  name: '',
  color: '#02B1CC',
})

export const tamselUserStore: TLUserStore = {
  currentUser: atom('tamsel user', TAMSEL_USER),
}
