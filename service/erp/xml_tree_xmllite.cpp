// The XML element tree read with XmlLite, Windows' own pull reader (see xml_tree.h).
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <memory>

#include "erp/xml_tree.h"
#include "tarq/text_codec.h"

namespace tarq::utils {
namespace {

struct Release {
  void operator()(::IUnknown* p) const { p->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, Release>;

std::string Utf8(const wchar_t* text, UINT length) {
  return text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string QualifiedName(IXmlReader* reader) {
  const wchar_t* name = nullptr;
  UINT length = 0;
  if (FAILED(reader->GetQualifiedName(&name, &length))) return {};
  return Utf8(name, length);
}

}  // namespace

std::optional<XmlElement> ParseXmlTree(std::string_view data) {
  ComPtr<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(data.data()),
                                           static_cast<UINT>(data.size())));
  if (!stream) return std::nullopt;
  IXmlReader* raw = nullptr;
  if (FAILED(CreateXmlReader(__uuidof(IXmlReader), reinterpret_cast<void**>(&raw), nullptr)))
    return std::nullopt;
  ComPtr<IXmlReader> reader(raw);
  reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  if (FAILED(reader->SetInput(stream.get()))) return std::nullopt;

  // Elements are attached as they start, so a fault part-way keeps what came before it.
  std::optional<XmlElement> root;
  std::vector<XmlElement*> open;
  XmlNodeType type;
  while (reader->Read(&type) == S_OK) {
    if (type == XmlNodeType_Element) {
      XmlElement element;
      element.name = QualifiedName(reader.get());
      const bool empty = reader->IsEmptyElement();
      for (HRESULT hr = reader->MoveToFirstAttribute(); hr == S_OK;
           hr = reader->MoveToNextAttribute()) {
        const wchar_t* value = nullptr;
        UINT length = 0;
        if (FAILED(reader->GetValue(&value, &length))) break;
        element.attributes.emplace_back(QualifiedName(reader.get()), Utf8(value, length));
      }
      reader->MoveToElement();
      XmlElement* placed = nullptr;
      if (open.empty()) {
        if (root) break;  // a second document element: not XML
        root = std::move(element);
        placed = &*root;
      } else {
        open.back()->children.push_back(std::move(element));
        placed = &open.back()->children.back();
      }
      if (!empty) open.push_back(placed);
    } else if (type == XmlNodeType_EndElement && !open.empty()) {
      open.pop_back();
    }
  }
  return root;
}

}  // namespace tarq::utils
