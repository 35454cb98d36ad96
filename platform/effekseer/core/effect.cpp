/*
 * Turns effect bytes into a playable effect: the body is parsed, magnified, baked into per-node
 * tables, and its textures and models are fetched through the setting's loaders. Creating from a
 * path only reads the bytes and picks the folder, then hands over to creating from memory.
 * Loading, unloading and reloading work on the same node array, whose indices the baked tables
 * share, so the two are replaced together. Failures while creating or reloading end in a journal
 * record and an empty or false result.
 */
#include <cmath>
#include <new>

#include "Effekseer.h"
#include "effect_format.h"
#include "core/features.h"
#include "core/journal.h"
#include "effect_text.h"

namespace Effekseer {

struct Effect::Impl {
  // Kept after creation because ReloadResources takes its loaders from here.
  SettingRef setting;
  EffectData data;
  std::vector<internal::BakedNode> baked;  // one per node of data
  // Kept so that a body given to ReloadResources is scaled as the first one was.
  float magnification = 1.0f;
  std::u16string folder;  // where resource paths resolve: the material path or the file's folder
  bool created = false;   // journaled as created (a refused effect leaves no Destroy line)
};

namespace {

// Folder "fx" and "a.png" give "fx/a.png"; "fx/" gets no second separator. An absolute path, or an
// empty folder, leaves the path as it is, and the empty test also keeps back() off an empty
// string.
std::u16string ResourcePath(const std::u16string& folder, const std::string& relative) {
  std::u16string path = internal::Utf8ToUtf16(relative);
  if (internal::IsAbsolutePath(path) || folder.empty()) return path;
  std::u16string joined = folder;
  if (joined.back() != u'/' && joined.back() != u'\\') joined.push_back(u'/');
  return joined + path;
}

// One resource through a loader; a loader that throws (or a path that cannot be
// made) counts as a resource that did not load. A failure journals the node, its
// path and the file the loader was given, for a host that tells its user.
template <class Ref, class Loader>
Ref LoadOne(Loader& loader, const std::u16string& folder, const std::string& relative, const char* kind,
            std::size_t node) {
  Ref loaded;
  // Declared outside the try so the failure record can still read it; it stays empty if making the
  // path threw.
  std::u16string file;
  try {
    file = ResourcePath(folder, relative);
    loaded = loader.Load(file.c_str());
  } catch (...) {
    loaded = nullptr;
  }
  if (!loaded) {
    try {
      // The record holds bare pointers into this string and relative, so both must live until
      // Record returns. The conversion may itself throw, hence the inner try: a failed journal
      // line must not become an exception.
      const std::string given = internal::Utf16ToUtf8(file);
      JournalRecord r = internal::MakeRecord(JournalEvent::kEffectLoadResource, nullptr, true, "");
      r.kind = kind;
      r.node = static_cast<std::uint32_t>(node);
      r.path = relative.c_str();
      r.file = given.c_str();
      internal::Record(r);
    } catch (...) {
    }
  }
  return loaded;
}

// Loads every node's texture and model through the setting's loaders; a path
// shared by several nodes loads once. Returns the first path that did not load.
bool LoadResources(const Setting& setting, const std::u16string& folder, EffectData& data, std::string& failed) {
  // Goes on after a failure, so each node that fails gets its own journal record, while failed
  // keeps only the first path. A node whose loader is not set is passed over and does not count as
  // a failure.
  bool ok = true;
  for (std::size_t i = 0; i < data.nodes.size(); ++i) {
    NodeData& node = data.nodes[i];
    if (!node.texturePath.empty() && setting.GetTextureLoader()) {
      // If nodes 0 and 2 name the same path, node 2 takes node 0's reference without a load. If
      // node 0's load failed, its reference is null and node 2 tries again.
      for (std::size_t k = 0; k < i && !node.texture; ++k)
        if (data.nodes[k].texturePath == node.texturePath) node.texture = data.nodes[k].texture;
      if (!node.texture)
        node.texture = LoadOne<TextureRef>(*setting.GetTextureLoader(), folder, node.texturePath, "texture", i);
      if (!node.texture && ok) {
        ok = false;
        failed = node.texturePath;
      }
    }
    if (!node.modelPath.empty() && setting.GetModelLoader()) {
      for (std::size_t k = 0; k < i && !node.model; ++k)
        if (data.nodes[k].modelPath == node.modelPath) node.model = data.nodes[k].model;
      if (!node.model) node.model = LoadOne<ModelRef>(*setting.GetModelLoader(), folder, node.modelPath, "model", i);
      if (!node.model && ok) {
        ok = false;
        failed = node.modelPath;
      }
    }
  }
  return ok;
}

void DropResources(EffectData& data) {
  for (NodeData& node : data.nodes) {
    node.texture = nullptr;
    node.model = nullptr;
  }
}

// Compares the node count and each node's parent index, nothing else: parents -1, 0, 0 against -1,
// 0, 1 differ, while changed colours or paths still match.
bool SameTree(const EffectData& a, const EffectData& b) {
  if (a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i)
    if (a.nodes[i].parent != b.nodes[i].parent) return false;
  return true;
}

}  // namespace

// A refused allocation leaves impl_ null, which Create tests before using the object.
Effect::Effect() : impl_(new (std::nothrow) Impl) {}

Effect::~Effect() {
  // impl_ may be null here, when Create releases an Effect whose Impl could not be allocated.
  if (impl_ && impl_->created) internal::Journal("Effect::Destroy @%08lx", internal::Id(this));
  delete impl_;
}

const EffectData& Effect::GetData() const { return impl_->data; }
// Indexed like the nodes of GetData. ReloadResources with a new body replaces the array, so the
// pointer must not be kept across it.
const internal::BakedNode* Effect::GetBaked() const { return impl_->baked.data(); }
float Effect::GetMagnification() const { return impl_->magnification; }

// Nothing leaves these calls by an exception: a failure of any kind (allocation
// included) is an empty result and a journal line.
EffectRef Effect::Create(const SettingRef& setting, const char16_t* path, float magnification,
                         const char16_t* materialPath) {
  if (!setting || !path) {
    internal::Record(internal::EffectRefused("no setting or path"));
    return nullptr;
  }
  try {
    std::vector<std::uint8_t> bytes;
    bool read = setting->GetEffectLoader() ? setting->GetEffectLoader()->Load(path, bytes)
                                           : DefaultEffectLoader().Load(path, bytes);
    if (!read) {
      internal::Record(internal::EffectRefused("cannot read", internal::Utf16ToUtf8(path).c_str()));
      return nullptr;
    }
    std::u16string folder = materialPath ? std::u16string(materialPath) : internal::FolderOf(path);
    return Create(setting, bytes.data(), static_cast<int32_t>(bytes.size()), magnification, folder.c_str());
  } catch (...) {
    internal::Record(internal::EffectRefused("out of memory"));
    return nullptr;
  }
}

EffectRef Effect::Create(const SettingRef& setting, const void* data, int32_t size, float magnification,
                         const char16_t* materialPath) {
  if (internal::ProbeFails("Effect::Create")) return nullptr;
  // Tested before the null check, since an empty vector's data() may be null and an empty file
  // would then be reported as missing data.
  if (setting && size == 0) {  // a 0-byte file
    internal::Record(internal::EffectRefused("the file is empty"));
    return nullptr;
  }
  if (!setting || !data || size < 0) {
    internal::Record(internal::EffectRefused("no setting or data"));
    return nullptr;
  }
  // isfinite refuses NaN and infinities, the second test zero and negatives.
  if (!std::isfinite(magnification) || !(magnification > 0.0f)) {
    internal::Record(internal::EffectRefused("magnification out of range"));
    return nullptr;
  }
  Effect* raw = new (std::nothrow) Effect;
  if (!raw || !raw->impl_) {
    if (raw) raw->Release();
    internal::Record(internal::EffectRefused("out of memory"));
    return nullptr;
  }
  // From here the reference owns the object, so each early return frees it, with created still
  // false.
  EffectRef effect(raw);
  Impl& impl = *effect->impl_;
  try {
    std::string error;
    if (!ReadEffect(data, static_cast<std::size_t>(size), impl.data, error)) {
      internal::Record(internal::EffectRefused(error.c_str()));
      return nullptr;
    }
    impl.setting = setting;
    impl.magnification = magnification;
    impl.folder = materialPath ? materialPath : u"";
    // Baking comes after magnifying so the tables are made from the scaled nodes; ReloadResources
    // keeps this order.
    MagnifyEffect(impl.data, magnification);
    impl.baked = internal::BakeNodes(impl.data);
    std::string missing;
    if (!LoadResources(*setting, impl.folder, impl.data, missing)) {
      internal::Record(internal::EffectRefused("missing resource", missing.c_str()));
      return nullptr;
    }
  } catch (...) {
    internal::Record(internal::EffectRefused("out of memory"));
    return nullptr;
  }
  impl.created = true;
  JournalRecord created = internal::MakeRecord(JournalEvent::kEffectCreate, effect.Get());
  created.nodes = static_cast<std::uint32_t>(impl.data.nodes.size());
  internal::Record(created);
  return effect;
}

// Nodes and baked tables stay, so ReloadResources without a body can fetch the resources again.
void Effect::UnloadResources() {
  DropResources(impl_->data);
  internal::Journal("Effect::UnloadResources @%08lx", internal::Id(this));
}

bool Effect::ReloadResources(const void* data, int32_t size, const char16_t* materialPath) {
  Impl& impl = *impl_;
  try {
    if (data && size > 0) {
      EffectData fresh;
      std::string error;
      // A refused body returns before anything is changed: the old nodes, folder and resources
      // stay in use.
      if (!ReadEffect(data, static_cast<std::size_t>(size), fresh, error) || !SameTree(fresh, impl.data)) {
        internal::Record(internal::Reloaded(this, error.empty() ? "different node tree" : error.c_str()));
        return false;
      }
      if (materialPath) impl.folder = materialPath;
      // Playing instances refer to nodes by index: only a body with the same tree replaces it.
      MagnifyEffect(fresh, impl.magnification);
      // Baked into a local first, so a throw while baking leaves the old nodes and tables paired.
      std::vector<internal::BakedNode> baked = internal::BakeNodes(fresh);
      impl.data = std::move(fresh);
      impl.baked = std::move(baked);
    } else if (materialPath) {
      impl.folder = materialPath;
    }
    // LoadResources skips a node that already holds a resource, so the references must be cleared
    // for a real reload. A failure after this point leaves the nodes concerned without theirs.
    DropResources(impl.data);
    if (internal::ProbeFails("Effect::ReloadResources")) {  // as an allocation refused
      internal::Record(internal::Reloaded(this, "out of memory"));
      return false;
    }
    std::string missing;
    bool ok = LoadResources(*impl.setting, impl.folder, impl.data, missing);
    internal::Record(ok ? internal::Reloaded(this) : internal::Reloaded(this, "missing resource", missing.c_str()));
    return ok;
  } catch (...) {
    internal::Record(internal::Reloaded(this, "out of memory"));
    return false;
  }
}

}  // namespace Effekseer
