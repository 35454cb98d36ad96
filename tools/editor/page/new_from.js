// "New from…": a new effect source made from one of the starting effects the editor
// holds, with its textures beside it; the editor then edits it, and this page reloads
// onto it. Nothing is written over a file that is there: a name that is taken is
// refused with the editor's word and a free one offered.

// The choice of effect and name, then the editor's answer; a refusal asks again.
export async function newFrom({api, dialog, flash, state, page}) {
  if (!state.readOnly && state.text !== state.diskText) {
    flash('Save your changes first (or undo them): New from… opens the new effect in this page', 'error');
    return false;
  }
  const {status, data} = await api('starting');
  if (status !== 200 || !Array.isArray(data.effects)) {
    flash('The starting effects cannot be listed: ' + (data.error || 'the editor answered ' + status), 'error');
    return false;
  }
  const form = chooser(data.effects, data.folder || state.session.folder || 'the folder');
  for (;;) {
    const answer = await dialog('New from a starting effect', form.element, [['cancel', 'Cancel'], ['make', 'Make it', true]]);
    if (answer !== 'make') return false;
    let path = form.name.value.trim();
    if (!path) { form.say('Give the new effect a file name'); continue; }
    if (!/\.json$/i.test(path)) path += '.json';
    const made = await api('new', {starting: form.chosen(), path, page});
    if (made.status === 200 && made.data.ok) {
      flash('Made ' + made.data.source + ' from ' + form.chosen() + '; opening it…', 'ok');
      location.reload();
      return true;
    }
    if (made.data.suggestion) form.name.value = made.data.suggestion;
    form.say(made.data.error || 'the editor answered ' + made.status);
  }
}

// The effects as a list to pick from, the file name (it follows the pick until typed
// in), and a line for the editor's refusals.
function chooser(effects, folder) {
  const element = document.createElement('div');
  element.className = 'newFrom';
  const list = document.createElement('ul');
  list.id = 'startingList';
  let chosen = effects.length ? effects[0].name : '';
  const name = document.createElement('input');
  name.id = 'newName';
  name.value = chosen + '.json';
  let typed = false;
  name.addEventListener('input', () => { typed = true; });
  for (const effect of effects) {
    const li = document.createElement('li');
    const label = document.createElement('label');
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'starting';
    radio.value = effect.name;
    radio.checked = effect.name === chosen;
    radio.addEventListener('change', () => {
      chosen = effect.name;
      if (!typed) name.value = effect.name + '.json';
    });
    const title = document.createElement('b');
    title.textContent = effect.name.replace(/_/g, ' ');
    const about = document.createElement('span');
    about.textContent = effect.comment;
    label.append(radio, title, about);
    li.append(label);
    list.append(li);
  }
  const where = document.createElement('p');
  where.textContent = 'File name in ' + folder + ' (a folder inside it may be named: effects/rain.json); its textures go beside it, and a file there already is kept as it is:';
  const said = document.createElement('p');
  said.id = 'newRefused';
  said.className = 'refused';
  said.hidden = true;
  element.append(list, where, name, said);
  return {
    element, name,
    chosen: () => chosen,
    say(text) { said.textContent = text; said.hidden = false; },
  };
}
